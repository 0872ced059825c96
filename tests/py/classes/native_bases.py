# Classes derived from built-in types: the native object inside the instance
# answers the operations the class leaves alone, super().__init__ builds it
# with the given arguments, and instance attributes live beside it. CPython
# is the oracle.
import traceback


def last_line(e):
    return "".join(traceback.format_exception(e)).splitlines()[-1]


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


class Stack(list):
    def __init__(self, *items):
        super().__init__(items)
        self.pushes = 0

    def push(self, x):
        self.append(x)
        self.pushes += 1
        return self

    def top(self):
        return self[-1]


s = Stack(1, 2)
s.push(3).push(4)
print(s, len(s), s.top(), s.pushes, s[0], s[1:3], s[::-1], 3 in s, 9 in s, list(reversed(s)), sum(s))
s[0] = 10
del s[1]
s.extend([7, 8])
s.sort()
print(s, s.pop(), s.index(7), s.count(4), [x * 2 for x in s], sorted(s, reverse=True), bool(s), bool(Stack()))
print(s == [3, 4, 7, 10], s != [1], s < [100], s + [0], [0] + s, s * 2, Stack(1) + Stack(2), isinstance(s, list))
print(type(s).__name__, type(s + [0]).__name__, attempt(lambda: hash(s)), attempt(lambda: s[10]))


class Plainlist(list):
    pass


p = Plainlist("abc")
p.append("d")
print(p, len(p), Plainlist(), Plainlist(range(3)) == [0, 1, 2])


class Registry(dict):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.lookups = 0

    def __missing__(self, key):
        return "missing " + str(key)

    def get_counted(self, key):
        self.lookups += 1
        return self.get(key, "none")


r = Registry(a=1)
r["b"] = 2
r.note = "instance attribute beside the contents"
print(sorted(r.items()), len(r), r["a"], "a" in r, "note" in r, r.note, r.get_counted("b"), r.get_counted("z"), r.lookups)
del r["a"]
r.update({"c": 3})
print(sorted(r), sorted(r.keys()), sorted(r.values()), r.pop("c"), r.setdefault("d", 4), r == {"b": 2, "d": 4})
print(attempt(lambda: r.pop("zz")), isinstance(r, dict), type(r).__name__)


class CountingDict(dict):
    def __setitem__(self, key, value):
        super().__setitem__(key, value * 10)

    def __getitem__(self, key):
        return super().__getitem__(key) + 1


c = CountingDict()
c["x"] = 1
print(c["x"], dict.get(c, "x") if False else "skip", len(c))


class AppError(Exception):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class NotFound(AppError):
    pass


class Quiet(ValueError):
    pass


for exc in [AppError("bad", 1), NotFound("gone", 404), Quiet("q"), Quiet(), Quiet("a", "b")]:
    try:
        raise exc
    except AppError as e:
        print("AppError", type(e).__name__, str(e), e.args, e.code, last_line(e))
    except ValueError as e:
        print("ValueError", type(e).__name__, str(e), e.args, last_line(e))
print(issubclass(NotFound, Exception), isinstance(NotFound("x", 1), AppError))
try:
    try:
        raise NotFound("inner", 1)
    except AppError:
        raise Quiet("outer")
except Quiet as e:
    print("re-raised", str(e))


class Described(Exception):
    def __str__(self):
        return "described: " + str(self.args[0])


print(str(Described(3)), last_line(Described(3)))


class Blank(Exception):
    def __str__(self):
        return ""


print(repr(str(Blank("x"))), last_line(Blank("x")))


class Celsius(float):
    def fahrenheit(self):
        return self * 9 / 5 + 32


class Count(int):
    def twice(self):
        return self * 2


t = Celsius(100.0)
n = Count(21)
print(t.fahrenheit(), t + 1, t > 50, n.twice(), n + 1, n == 21, n < 30, -n, abs(Count(-3)), int(n), str(n))
print(hash(n) == hash(21), {n: "k"}[21], Count(2) + Count(3), Count(7) * Count(6), str(Count()), Count("12") + 0)


class Name(str):
    def shout(self):
        return self.upper() + "!"


nm = Name("hi")
print(nm.shout(), nm + " there", len(nm), nm == "hi", nm[0], nm * 2, "h" in nm, nm.startswith("h"), {nm: 1}["hi"])
print(str(nm), repr(nm), nm.split("i"), "-".join([nm, nm]))


class Pair(tuple):
    def total(self):
        return sum(self)


pr = Pair((1, 2))
print(pr, pr.total(), len(pr), pr[1], pr + (3,), pr == (1, 2), hash(pr) == hash((1, 2)), list(pr))
