# Calls and definitions: argument forms, their evaluation order, defaults,
# decorators and classes (CPython is the oracle).


def show(*args, **kwargs):
    return args, sorted(kwargs.items())


def trace(label, value):
    print("eval", label)
    return value


print(show(1, 2, k=3))
print(show(*[1, 2], 3, *(4,), **{"a": 1}, b=2))
# A starred argument after a keyword is evaluated with the positional ones.
print(show(trace("a", 1), k=trace("k", 2), *trace("star", [3])))
print(show(trace("p", 0), *trace("s1", [1]), trace("q", 2), *trace("s2", (3, 4)), x=trace("x", 5),
           **trace("kw", {"y": 6})))


def defaults(a, b=[], *, c=3, d):
    b.append(a)
    return a, b, c, d


print(defaults(1, d=4), defaults(2, d=5), defaults(3, [0], c=9, d=6))


def kwonly_defaults(a=1, *, b=2, c):
    return a, b, c


print(kwonly_defaults(c=0), kwonly_defaults(5, c=1, b=7))

for bad in (lambda: kwonly_defaults(), lambda: defaults(), lambda: show(**{1: 2})):
    try:
        bad()
    except TypeError as e:
        print("TypeError")


def decorator(tag):
    print("decorator made", tag)

    def wrap(f):
        print("wrapping", f.__name__, "with", tag)

        def inner(*a):
            return tag + ":" + str(f(*a))

        return inner

    return wrap


@decorator("outer")
@decorator("inner")
def decorated(x):
    return x * 2


print(decorated(21))


class Meta:
    pass


class WithBases(Meta):
    attr = "class attribute"

    def __init__(self, value):
        self.value = value

    def method(self, extra=1):
        return self.value + extra

    @staticmethod
    def static(v):
        return v * 3


obj = WithBases(10)
print(obj.method(), obj.method(extra=5), WithBases.static(2), obj.attr, type(obj).__name__)


def kwargs_only(**kw):
    return sorted(kw)


print(kwargs_only(a=1, **{"b": 2}), kwargs_only())


def generator_argument(iterable):
    return list(iterable)


print(generator_argument(x * 2 for x in range(3)))
print((lambda: "lambda result")(), (lambda a, *r, k=0: (a, r, k))(1, 2, 3, k=4))

nested = lambda x: lambda y: x + y
print(nested(1)(2))


class Counter:
    def __init__(self):
        self.items = {}

    def __getitem__(self, key):
        print("get", key)
        return self.items.get(key, 0)

    def __setitem__(self, key, value):
        print("set", key, value)
        self.items[key] = value


c = Counter()
c[trace("key", "k")] += trace("rhs", 5)
print(c.items)


class Holder:
    pass


h = Holder()
h.n = 1
h.n += 41
h.lst = [1]
h.lst += [2]
print(h.n, h.lst)

a, b = 1, 2
a, b = b, a
print(a, b)
first, *middle, last = range(6)
print(first, middle, last)
[p, q], r = "ab", "c"
print(p, q, r)
x = y = [0]
x.append(1)
print(y)
(head, *rest), = [[1, 2, 3]]
print(head, rest)

# Bases are a call's arguments after the body function and the name, so a
# starred base marks the right position.
bases = [WithBases]


class FromStarred(*bases, **{}):
    pass


print(FromStarred(1).method(), FromStarred.__name__)
print(show(*range(29), *"ab"), show(0, 1, 2, *range(3), **{"a": 1}))
