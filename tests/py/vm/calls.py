# Calls with every argument form, and the errors of argument binding.
# CPython is the oracle: only the exception types are printed, since the
# messages are our own.


def show(f, *args, **kwargs):
    try:
        print(f.__name__, "->", f(*args, **kwargs))
    except TypeError as e:
        print(f.__name__, "-> TypeError")


def pos(a, b):
    return (a, b)


def defaults(a, b=2, c=3):
    return (a, b, c)


def kwonly(a, *, b, c=30):
    return (a, b, c)


def star(a, *rest):
    return (a, rest)


def dstar(a, **kw):
    return (a, sorted(kw.items()))


def everything(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))


def no_args():
    return "none"


cases = [
    (pos, (1, 2), {}),
    (pos, (1,), {"b": 2}),
    (pos, (), {"b": 2, "a": 1}),
    (pos, (1,), {}),                  # missing
    (pos, (1, 2, 3), {}),             # too many
    (pos, (1,), {"a": 1}),            # multiple values for a
    (pos, (1, 2), {"z": 1}),          # unexpected keyword
    (defaults, (1,), {}),
    (defaults, (1, 20), {}),
    (defaults, (1,), {"c": 30}),
    (defaults, (), {"c": 30}),        # missing a
    (defaults, (1, 2, 3, 4), {}),
    (kwonly, (1,), {"b": 2}),
    (kwonly, (1,), {"b": 2, "c": 3}),
    (kwonly, (1,), {}),               # missing keyword-only b
    (kwonly, (1, 2), {}),             # b cannot be positional
    (star, (1,), {}),
    (star, (1, 2, 3), {}),
    (star, (), {}),
    (star, (1,), {"a": 5}),           # multiple values
    (dstar, (1,), {"x": 1, "y": 2}),
    (dstar, (), {"a": 1, "y": 2}),
    (dstar, (1,), {"a": 2}),          # multiple values even with **kw
    (everything, (1,), {"c": 3}),
    (everything, (1, 2, 3, 4), {"c": 5, "e": 6}),
    (everything, (1,), {}),           # missing c
    (no_args, (), {}),
    (no_args, (1,), {}),
    (no_args, (), {"x": 1}),
]
for f, args, kwargs in cases:
    show(f, *args, **kwargs)

# Star and double-star expansion of every kind of iterable and mapping.


def collect(*args, **kwargs):
    return args, sorted(kwargs.items())


def gen(n):
    for i in range(n):
        yield i


class Mapping:
    def keys(self):
        return ["p", "q"]

    def __getitem__(self, key):
        return key * 2


print(collect(*range(3), **{"a": 1}))
print(collect(*(1, 2), *[3], *gen(4), 9))
print(collect(*"ab", *{7: 0}))
print(collect(1, *(), **{}))
print(collect(**Mapping()))
print(collect(x=1, **{"y": 2}, z=3))
print(collect(*gen(100))[0][-1])
for bad in [lambda: collect(**{1: 2}), lambda: pos(1, **{"a": 2}), lambda: collect(*5), lambda: collect(**5)]:
    try:
        bad()
    except TypeError:
        print("TypeError")

# Arguments are evaluated left to right, once.
trace = []


def note(x):
    trace.append(x)
    return x


collect(note(1), *[note(2)], k=note(3), **{"m": note(4)})
print(trace)

# Methods: bound, unbound through the class, and built-in ones.


class Counter:
    def __init__(self, start=0):
        self.n = start

    def add(self, k=1, *more):
        self.n += k + sum(more)
        return self.n


c = Counter(10)
print(c.add(), c.add(5), c.add(1, 2, 3), Counter.add(c, k=100))
m = c.add
print(m(), m(k=2), m == c.add, m is c.add)
items = []
append = items.append
append(1)
list.append(items, 2)
print(items)
for bad in [lambda: list.append(1, 2), lambda: items.append(), lambda: items.append(1, 2), lambda: len()]:
    try:
        bad()
    except TypeError:
        print("TypeError")

# A generator function checks its arguments at the call, before any next().
def g(a, b):
    yield a + b


try:
    g(1)
except TypeError:
    print("generator call TypeError")
print(list(g(1, 2)), list(g(b=3, a=4)))

# Calling something that is not callable.
for thing in [1, None, "s", [1]]:
    try:
        thing()
    except TypeError:
        print("not callable:", type(thing).__name__)

# Many arguments and many keywords at once.
def many(*args, **kwargs):
    return len(args), len(kwargs)


print(many(*range(200), **{"k%d" % i: i for i in range(50)}))
print(many(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, a=1, b=2, c=3))
