# Operators: the small-integer fast paths and their overflow into big
# integers, the reflected and in-place fall-backs, containment, identity.
# CPython is the oracle (floats are only printed where single precision is
# exact).

edge = 1073741823  # the largest small integer
cases = [
    ("1 << 30", lambda: 1 << 30),
    ("1 << 31", lambda: 1 << 31),
    ("1 << 62", lambda: 1 << 62),
    ("-1 << 40", lambda: -1 << 40),
    ("3 << 29", lambda: 3 << 29),
    ("-3 << 29", lambda: -3 << 29),
    ("-1 << 30", lambda: -1 << 30),
    ("-1 << 31", lambda: -1 << 31),
    ("-edge << 1", lambda: -edge << 1),
    ("-1 >> 100", lambda: -1 >> 100),
    ("5 >> 40", lambda: 5 >> 40),
    ("-5 >> 1", lambda: -5 >> 1),
    ("edge + 1", lambda: edge + 1),
    ("-edge - 2", lambda: -edge - 2),
    ("-edge - 1", lambda: -edge - 1),
    ("edge * edge", lambda: edge * edge),
    ("-edge * 2", lambda: -edge * 2),
    ("46341 * 46341", lambda: 46341 * 46341),
    ("65536 * 65536", lambda: 65536 * 65536),
    ("-(-edge - 1)", lambda: -(-edge - 1)),
    ("abs(-edge - 1)", lambda: abs(-edge - 1)),
    ("~edge", lambda: ~edge),
    ("-7 // 2", lambda: -7 // 2),
    ("-7 % 2", lambda: -7 % 2),
    ("7 // -2", lambda: 7 // -2),
    ("7 % -2", lambda: 7 % -2),
    ("-7 // -2", lambda: -7 // -2),
    ("-7 % -2", lambda: -7 % -2),
    ("(-edge - 1) // -1", lambda: (-edge - 1) // -1),
    ("divmod(-7, 2)", lambda: divmod(-7, 2)),
    ("divmod(7, -3)", lambda: divmod(7, -3)),
    ("2 ** -1", lambda: 2 ** -1),
    ("3 ** 40", lambda: 3 ** 40),
    ("2 ** 30", lambda: 2 ** 30),
    ("(-2) ** 31", lambda: (-2) ** 31),
    ("7 ** 0", lambda: 7 ** 0),
    ("0 ** 0", lambda: 0 ** 0),
    ("(-3) ** 3", lambda: (-3) ** 3),
    ("10 ** 9", lambda: 10 ** 9),
    ("10 ** 10", lambda: 10 ** 10),
    ("1 / 4", lambda: 1 / 4),
    ("-6 / 3", lambda: -6 / 3),
    ("5 & -2", lambda: 5 & -2),
    ("5 | -8", lambda: 5 | -8),
    ("5 ^ -1", lambda: 5 ^ -1),
    ("1 < 2 < 3", lambda: 1 < 2 < 3),
    ("3 > 2 > 2", lambda: 3 > 2 > 2),
    ("1 + True", lambda: 1 + True),
    ("True + True", lambda: True + True),
    ("2 * 0.5", lambda: 2 * 0.5),
    ("3 in [1, 2, 3]", lambda: 3 in [1, 2, 3]),
    ("3 not in (1, 2)", lambda: 3 not in (1, 2)),
    ("'b' in 'abc'", lambda: "b" in "abc"),
    ("edge is edge", lambda: edge is edge),
    ("None is not None", lambda: None is not None),
]
for text, f in cases:
    print(text, "=", f())

for text, f in [
    ("1 << -1", lambda: 1 << -1),
    ("1 >> -1", lambda: 1 >> -1),
    ("7 // 0", lambda: 7 // 0),
    ("7 % 0", lambda: 7 % 0),
    ("7 / 0", lambda: 7 / 0),
    ("divmod(1, 0)", lambda: divmod(1, 0)),
    ("1 + 'a'", lambda: 1 + "a"),
    ("'a' - 1", lambda: "a" - 1),
    ("[] < 1", lambda: [] < 1),
    ("3 in 4", lambda: 3 in 4),
    ("-'a'", lambda: -"a"),
    ("~1.5", lambda: ~1.5),
    ("hash([])", lambda: hash([])),
]:
    try:
        print(text, "=", f())
    except Exception as e:
        print(text, "raises", type(e).__name__)


class OnlyAdd:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return OnlyAdd(self.v + (other.v if isinstance(other, OnlyAdd) else other))


class Reflected:
    def __radd__(self, other):
        return ("radd", other)

    def __rsub__(self, other):
        return ("rsub", other)


class InPlace:
    def __init__(self):
        self.log = []

    def __iadd__(self, other):
        self.log.append(other)
        return self


class NotImpl:
    def __add__(self, other):
        return NotImplemented


x = OnlyAdd(1)
x += 5
print("+= falls back to +", x.v)
print("reflected", 1 + Reflected(), 2 - Reflected(), [1] + Reflected())
p = InPlace()
q = p
p += 1
p += 2
print("__iadd__ in place", p is q, p.log)
try:
    NotImpl() + 1
except TypeError:
    print("NotImplemented: TypeError")


class Iterable:
    def __iter__(self):
        return iter([1, 2, 3])


class Container:
    def __contains__(self, item):
        return item == "yes"


class GetItem:
    def __getitem__(self, i):
        if i < 4:
            return i * i
        raise IndexError


print(2 in Iterable(), 5 in Iterable(), "yes" in Container(), "no" in Container(), 9 in GetItem(), 5 in GetItem())
print(list(GetItem()))
try:
    3 in object()
except TypeError:
    print("in for a non-iterable: TypeError")

# Comparison and equality across kinds.
print(1 == 1.0, 2 == 2.5, "a" == 1, None == 0, [1, 2] == [1, 2], (1,) == [1], 2 ** 40 == 2 ** 40)
print(10 < 2 ** 40, -(2 ** 40) < -1, 2 ** 31 > 2 ** 30, 0.5 < 1, 1 < 1.5)
print(hash(5) == hash(5), hash("abc") == hash("abc"), hash((1, 2)) == hash((1, 2)))

# Loops accumulate across the small-integer boundary.
total = 0
for i in range(70000):
    total += i * i
print(total)
acc = 1
for i in range(1, 25):
    acc *= i
print(acc, acc // 2 ** 40, acc % 1000003)
