# The collections module: namedtuple, deque (with an explicit maxlen, which
# both interpreters accept positionally) and OrderedDict. CPython is the
# oracle.
import collections
from collections import OrderedDict, deque, namedtuple

from _check import attempt, table

Point = namedtuple("Point", "x y")
P3 = namedtuple("P3", ["a", "b", "c"])
Spaced = namedtuple("Spaced", "  first   second\tthird ")
Commas = namedtuple("Commas", "u, v")
Empty = namedtuple("Empty", "")
p = Point(1, 2)

table([
    ("repr", lambda: (repr(p), repr(P3(1, "b", [3])), repr(Empty()))),
    ("str", lambda: str(Point(x=3, y=4))),
    ("fields", lambda: (p.x, p.y, p[0], p[-1], p[1:])),
    ("kw", lambda: Point(y=5, x=6)),
    ("mixed", lambda: P3(1, c=3, b=2)),
    ("spaced", lambda: Spaced(1, 2, 3)),
    ("commas", lambda: Commas(1, 2).v),
    ("too few", lambda: Point(1)),
    ("too many", lambda: Point(1, 2, 3)),
    ("unknown kw", lambda: Point(1, z=2)),
    ("duplicate kw", lambda: Point(1, x=2)),
    ("no field", lambda: p.z),
    ("store field", lambda: setattr(p, "x", 5)),
    ("is tuple", lambda: (isinstance(p, tuple), issubclass(Point, tuple), type(p).__name__)),
    ("== tuple", lambda: (p == (1, 2), (1, 2) == p, p == Point(1, 2), p != (2, 1))),
    ("< tuple", lambda: (p < (1, 3), (0, 9) < p)),
    ("hash", lambda: hash(p) == hash((1, 2))),
    ("as key", lambda: {p: "here"}[(1, 2)]),
    ("len iter", lambda: (len(p), list(p), tuple(p), [v for v in p])),
    ("unpack", lambda: (lambda a, b: a - b)(*p)),
    ("+", lambda: p + (3,)),
    ("*", lambda: p * 2),
    ("count index", lambda: (Point(1, 1).count(1), p.index(2))),
    ("index absent", lambda: p.index(9)),
    ("bad fields", lambda: namedtuple("Bad", 5)),
])

print("-- deque")


def fresh(items, maxlen, *ops):
    d = deque(items, maxlen)
    results = [attempt(lambda: getattr(d, op)(*args)) for op, *args in ops]
    return (results, list(d), len(d), bool(d))


table([
    ("drop oldest", lambda: fresh((), 2, ("append", 1), ("append", 2), ("append", 3))),
    ("drop newest", lambda: fresh((), 2, ("appendleft", 1), ("appendleft", 2), ("appendleft", 3))),
    ("mixed ends", lambda: fresh([1, 2], 3, ("appendleft", 0), ("append", 3), ("appendleft", -1))),
    ("pops", lambda: fresh(range(4), 5, ("pop",), ("popleft",), ("pop",))),
    ("pop empty", lambda: fresh((), 3, ("pop",))),
    ("popleft empty", lambda: fresh((), 3, ("popleft",))),
    ("extend", lambda: fresh([1], 4, ("extend", "abcd"))),
    ("extend self", lambda: (lambda d: (d.extend(d), list(d)))(deque([1, 2], 5))),
    ("extend int", lambda: fresh([1], 4, ("extend", 5))),
    ("maxlen 0", lambda: fresh([1, 2], 0, ("append", 3), ("appendleft", 4))),
    ("from iterable", lambda: fresh(range(10), 3)),
    ("negative maxlen", lambda: deque((), -1)),
    ("wrap around", lambda: fresh((), 3, *([("append", i) for i in range(7)] + [("popleft",), ("append", 9)]))),
])


def subscript_case():
    d = deque((), 3)
    for i in range(5):
        d.append(i)
    d[0] = "first"
    d[-1] = "last"
    return (d[0], d[1], d[-1], d[-3], attempt(lambda: d[3]), attempt(lambda: d[-4]), list(d))


def ring_model():
    # A long random walk over both ends checked against a list model.
    d = deque((), 7)
    model = []
    seed = 7
    for step in range(500):
        seed = (seed * 75 + 74) % 65537
        op = seed % 4
        if op == 0:
            d.append(step)
            model.append(step)
            del model[:-7]
        elif op == 1:
            d.appendleft(step)
            model.insert(0, step)
            del model[7:]
        elif op == 2 and model:
            if d.pop() != model.pop():
                return "pop differs at %d" % step
        elif op == 3 and model:
            if d.popleft() != model.pop(0):
                return "popleft differs at %d" % step
        if list(d) != model or len(d) != len(model):
            return "differs at %d" % step
    return "agrees"


print("subscript", subscript_case())
print("ring", ring_model())
print("hash", attempt(lambda: hash(deque((), 1))))

print("-- OrderedDict")
od = OrderedDict([("b", 1), ("a", 2)])
od["c"] = 3
print(list(od.items()), collections.OrderedDict is OrderedDict, isinstance(od, dict))
