# The source of _qvy_fixture.qvy (build/quorrel --compile _qvy_fixture_src.py
# -o _qvy_fixture.qvy): constants of every kind, closures, generators,
# classes, exceptions, keyword and star arguments. Its output must not depend
# on the module's name.
import sys

BIG = 123456789012345678901234567890
NEG = -98765432109876543210
FLOATS = (1.5, -0.0, 1e30, 0.1, float("inf"))
COMPLEX = (2j, 1.5 - 2j)
TEXT = "h\u00e9llo w\u00f6rld, a string long enough to be a constant object " * 2
DATA = (b"", b"\x00\xff bytes", (None, True, False, ...))


def counter(start):
    count = start

    def step(by=1):
        nonlocal count
        count += by
        return count

    return step


def gen(n):
    for i in range(n):
        if i % 2:
            yield i * i
    return "done"


def args(a, b=2, *rest, key="k", **extra):
    return (a, b, rest, key, sorted(extra.items()))


class Shape:
    sides = 0

    def __init__(self, name):
        self.name = name

    def describe(self):
        return "%s with %d sides" % (self.name, self.sides)


class Square(Shape):
    sides = 4

    def describe(self):
        return super().describe().upper()


def failing():
    try:
        raise KeyError("missing")
    except KeyError as e:
        return "caught " + e.args[0]
    finally:
        print("finally ran")


step = counter(10)
print(BIG, NEG, BIG * NEG, FLOATS, COMPLEX)
print(TEXT[:20], len(TEXT), DATA)
print(step(), step(5), list(gen(7)), args(1, 3, 4, 5, key="x", z=1, y=2))
print(Square("box").describe(), [s.describe() for s in (Shape("dot"),)])
print(failing(), sorted({k: v for k, v in zip("abc", range(3))}.items()), {x % 3 for x in range(10)})
print(sorted(map(lambda x: -x, [3, 1, 2])), "%.3f" % 2.5, f"{BIG:,}")
with open(sys.argv[0] if False else __file__, "rb") as f:
    print(len(f.read(4)))
