# Special methods of classes: each operation reaches the method the class
# defines (or its reflected form), and results and errors are CPython's
# (the oracle). Comparisons are not reflected here by design, so each class
# defines the comparisons it is asked for.


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


class Num:
    def __init__(self, v):
        self.v = v

    def __repr__(self):
        return "Num(%r)" % (self.v,)


BINARY = [
    ("add", "+"), ("sub", "-"), ("mul", "*"), ("truediv", "/"), ("floordiv", "//"), ("mod", "%"),
    ("pow", "**"), ("lshift", "<<"), ("rshift", ">>"), ("and", "&"), ("or", "|"), ("xor", "^"),
    ("matmul", "@"),
]


def forward(name):
    return lambda self, other: "%s(%r, %r)" % (name, self.v, other)


def reflected(name):
    return lambda self, other: "r%s(%r, %r)" % (name, self.v, other)


Forward = type("Forward", (Num,), {"__%s__" % n: forward(n) for n, _ in BINARY})
Reflected = type("Reflected", (Num,), {"__r%s__" % n: reflected(n) for n, _ in BINARY})
for name, op in BINARY:
    f = Forward(1)
    r = Reflected(2)
    print(name, eval("f %s 10" % op), eval("10 %s r" % op), attempt(lambda: eval("r %s 10" % op)))
Forward.__divmod__ = forward("divmod")
print("divmod", divmod(Forward(1), 2), attempt(lambda: divmod(2, Forward(1))))


class Vec(Num):
    def __add__(self, other):
        return Vec(self.v + (other.v if isinstance(other, Vec) else other))

    def __radd__(self, other):
        return Vec(other + self.v)

    def __iadd__(self, other):
        self.v += other
        return self

    def __mul__(self, other):
        return Vec(self.v * other)

    def __neg__(self):
        return Vec(-self.v)

    def __pos__(self):
        return Vec(+self.v)

    def __invert__(self):
        return Vec(~self.v)

    def __abs__(self):
        return Vec(abs(self.v))

    def __eq__(self, other):
        return isinstance(other, Vec) and self.v == other.v

    def __lt__(self, other):
        return self.v < other.v

    def __le__(self, other):
        return self.v <= other.v

    def __gt__(self, other):
        return self.v > other.v

    def __ge__(self, other):
        return self.v >= other.v


a, b = Vec(3), Vec(5)
print(a + b, a + 1, 1 + a, a * 3, -a, +a, ~a, abs(Vec(-4)), sum([a, b], Vec(0)))
print(a == Vec(3), a != Vec(3), a == 3, a < b, a <= b, a > b, a >= b, sorted([b, a, Vec(4)]))
print(max(a, b), min([b, a]))
c = a
c += 10
print(c, c is a, a)
only_add = Num(1)
Num.__add__ = lambda self, other: "added later"
only_add += 1
print("+= falls back to __add__:", only_add)
del Num.__add__
print(attempt(lambda: Num(1) + 1), attempt(lambda: 1 + Num(1)), attempt(lambda: -Num(1)))


class Declines(Num):
    def __add__(self, other):
        return NotImplemented

    def __sub__(self, other):
        return NotImplemented


class TakesOver(Num):
    def __radd__(self, other):
        return "TakesOver.__radd__"


print(Declines(1) + TakesOver(2), attempt(lambda: Declines(1) + 1), attempt(lambda: Declines(1) - TakesOver(2)))


# Hashing: identity without __eq__, unhashable with __eq__ alone, and __hash__.
class Plain:
    pass


class EqOnly:
    def __eq__(self, other):
        return True


class Hashed:
    def __init__(self, k):
        self.k = k

    def __eq__(self, other):
        return isinstance(other, Hashed) and self.k == other.k

    def __hash__(self):
        return hash(self.k)


class NoHash:
    __hash__ = None


p = Plain()
print(hash(p) == hash(p), p == p, p == Plain(), p != Plain(), {p: 1}[p])
print(attempt(lambda: hash(EqOnly())), attempt(lambda: {EqOnly(): 1}), EqOnly() == 5)
print(hash(Hashed(7)) == hash(7), {Hashed(1): "one"}[Hashed(1)], len({Hashed(2), Hashed(2), Hashed(3)}))
print(attempt(lambda: hash(NoHash())))


class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class Truth:
    def __init__(self, t):
        self.t = t

    def __bool__(self):
        return self.t


print(len(Sized(3)), bool(Sized(0)), bool(Sized(2)), bool(Truth(False)), not Truth(True), bool(Plain()))
print("yes" if Sized(1) else "no", "yes" if Truth(False) else "no")
for bad in [Sized(-1), Sized("3"), Sized(2.0), Truth(1), Truth(None)]:
    print(attempt(lambda: len(bad) if isinstance(bad, Sized) else bool(bad)))


class Grid:
    def __init__(self):
        self.cells = {}
        self.log = []

    def __getitem__(self, key):
        self.log.append(("get", key))
        return self.cells[key]

    def __setitem__(self, key, value):
        self.log.append(("set", key, value))
        self.cells[key] = value

    def __delitem__(self, key):
        self.log.append(("del", key))
        del self.cells[key]


g = Grid()
g[1, 2] = "a"
g["k"] = "b"
g[1, 2] += "!"
del g["k"]
print(g[1, 2], attempt(lambda: g["k"]), g.log)


class Slicer:
    def __getitem__(self, key):
        return key


s = Slicer()
print(s[1:2], s[::3], s[1:2, 3], s[...], s[-1])
print(attempt(lambda: Plain()[0]), attempt(lambda: Plain().__setitem__(0, 1)))


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Indexed:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return i * i


class Bag:
    def __init__(self, *items):
        self.items = items

    def __iter__(self):
        return iter(self.items)

    def __contains__(self, x):
        return x in self.items and x != "hidden"


print(list(Countdown(3)), [x for x in Countdown(2)], sum(Countdown(4)), tuple(Indexed()), 4 in Indexed(), 5 in Indexed())
class Counts:
    def __contains__(self, x):
        return x  # the truth of the result is what `in` gives


print(0 in Counts(), 7 in Counts(), [] in Counts(), "a" not in Counts())
print(list(Bag(1, 2)), 1 in Bag(1), 3 in Bag(1), "hidden" in Bag("hidden"), "hidden" not in Bag("hidden"))
print(sorted(Bag(3, 1, 2)), dict(zip(Bag("a", "b"), Countdown(2))), list(map(str, Indexed())))
print(attempt(lambda: list(Plain())), attempt(lambda: 1 in Plain()))
it = iter(Countdown(2))
print(next(it), next(it), next(it, "done"), attempt(lambda: next(it)))


class Adder:
    def __init__(self, base):
        self.base = base

    def __call__(self, x, *rest, scale=1, **extra):
        return (self.base + x) * scale, rest, sorted(extra.items())


add = Adder(10)
print(add(1), add(1, 2, 3, scale=2, z=0), callable(add), callable(Plain()), attempt(lambda: Plain()()))
print(list(map(Adder(1), [1, 2])))


class Resource:
    def __init__(self, swallow):
        self.swallow = swallow

    def __enter__(self):
        print("enter")
        return "handle"

    def __exit__(self, exc_type, exc, tb):
        print("exit", exc_type.__name__ if exc_type else None, exc)
        return self.swallow


with Resource(False) as h:
    print("body", h)
with Resource(True):
    raise RuntimeError("swallowed")
try:
    with Resource(False):
        raise ValueError("propagates")
except ValueError as e:
    print("caught", e)


def early_return():
    with Resource(False):
        return "returned"


print(early_return())
for i in range(3):
    with Resource(False):
        if i == 1:
            break


class Fallback:
    real = "class attribute"

    def __init__(self):
        self.own = "instance attribute"

    def __getattr__(self, name):
        if name.startswith("x"):
            return "made " + name
        raise AttributeError(name)


fb = Fallback()
print(fb.real, fb.own, fb.xyz, hasattr(fb, "xq"), hasattr(fb, "nope"), getattr(fb, "nope", "default"))
print(attempt(lambda: fb.nope))
fb.xyz = "now real"
print(fb.xyz)
