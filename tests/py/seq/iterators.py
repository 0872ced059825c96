# The iterator types and iteration of the containers. CPython is the oracle.
from _check import attempt, table


class Seq:
    # Iterable only through __getitem__.
    def __init__(self, n, stop_with=IndexError):
        self.n = n
        self.stop_with = stop_with

    def __getitem__(self, i):
        if i >= self.n:
            raise self.stop_with(i)
        return i * 10


class Rev:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return "abc"[i]


class OwnReversed:
    def __reversed__(self):
        return "custom"


table([
    ("enumerate", lambda: list(enumerate("abc"))),
    ("enumerate start", lambda: list(enumerate("ab", 5))),
    ("enumerate start kw", lambda: list(enumerate("ab", start=-1))),
    ("enumerate iterable kw", lambda: list(enumerate(iterable=[7]))),
    ("enumerate no args", lambda: enumerate()),
    ("enumerate int", lambda: enumerate(5)),
    ("enumerate str start", lambda: enumerate([], "1")),
    ("enumerate next", lambda: (lambda e: (next(e), next(e), attempt(lambda: next(e))))(enumerate("xy"))),
    ("zip", lambda: list(zip([1, 2, 3], "ab"))),
    ("zip none", lambda: list(zip())),
    ("zip one", lambda: list(zip(range(3)))),
    ("zip three", lambda: list(zip("ab", (1, 2), [None, True]))),
    ("zip empty", lambda: list(zip([], range(10 ** 6)))),
    ("zip int", lambda: zip(1)),
    ("zip kw", lambda: zip(a=1)),
    ("map", lambda: list(map(abs, [-1, 2, -3]))),
    ("map two", lambda: list(map(lambda a, b: a * b, [1, 2, 3], [4, 5]))),
    ("map five", lambda: list(map(lambda *a: sum(a), *[range(i, i + 3) for i in range(5)]))),
    ("map one arg", lambda: map(abs)),
    ("map raising", lambda: list(map(lambda x: 1 // x, [1, 0]))),
    ("filter", lambda: list(filter(lambda x: x % 2, range(10)))),
    ("filter None", lambda: list(filter(None, [0, 1, "", "a", None, [], [0]]))),
    ("filter one arg", lambda: filter(None)),
    ("reversed list", lambda: list(reversed([1, 2, 3]))),
    ("reversed tuple", lambda: list(reversed((1, 2)))),
    ("reversed str", lambda: list(reversed("abc"))),
    ("reversed empty", lambda: list(reversed([]))),
    ("reversed len/getitem", lambda: list(reversed(Rev()))),
    ("reversed __reversed__", lambda: reversed(OwnReversed())),
    ("reversed int", lambda: reversed(5)),
    ("getitem iter", lambda: list(Seq(4))),
    ("getitem StopIteration", lambda: list(Seq(2, StopIteration))),
    ("getitem other error", lambda: list(Seq(2, KeyError))),
    ("getitem in", lambda: (20 in Seq(5), 25 in Seq(5))),
    ("iter of iter", lambda: (lambda i: iter(i) is i)(iter([1]))),
    ("next on list", lambda: next([1])),
    ("next default", lambda: next(iter([]), "d")),
    ("type names", lambda: [type(x).__name__ for x in (enumerate([]), zip(), map(abs, []), filter(None, []))]),
    ("chained", lambda: list(map(str, filter(None, zip(range(3), reversed("abc")))))),
    ("sum of map", lambda: sum(map(len, ["a", "bb", "ccc"]))),
])

# Iterators read the container as it is now: items appended during a loop
# over a list are seen.
l = [1, 2, 3]
seen = []
for x in l:
    seen.append(x)
    if x < 3:
        l.append(x + 10)
print("growing list", seen)

# Loops over each container, nested loops over the same one, and partial
# consumption.
for container in ([1, 2], (3, 4), range(5, 7), "xy", {9: 0}):
    print(type(container).__name__, [(a, b) for a in container for b in container])
it = iter([1, 2, 3, 4])
print(next(it), list(it), list(it))
s = {10, 20, 30}
print("set loop", sorted(x for x in s), sum(s))
print("frozenset loop", sorted(frozenset("abc")))
t = tuple(range(100))
print("tuple loop", sum(x for x in t), max(t), min(t))
