# Every function of the builtins table with its main uses and its error
# cases, as a table of calls. CPython is the oracle; what differs by design
# is in by_design.py.
import builtins


class Obj:
    pass


class Bumpy:
    @property
    def boom(self):
        raise ValueError("property raised")


class Rounds:
    def __round__(self, digits=None):
        return "rounded to %r" % (digits,)


o = Obj()
o.a = 1
it = iter([5, 6])
CALLS = [
    ("abs", lambda: (abs(-3), abs(2), abs(-2 ** 40), abs(-1.5), abs(True))),
    ("abs str", lambda: abs("x")),
    ("all any", lambda: (all([]), all([1, 0]), all(x > 0 for x in [1, 2]), any([]), any([0, 3]), any(iter([0, ""])))),
    ("all int", lambda: all(5)),
    ("any none", lambda: any(None)),
    ("bin hex oct", lambda: (bin(5), bin(-5), bin(0), hex(255), hex(-1), oct(8), oct(-8), bin(2 ** 40), hex(2 ** 70))),
    ("bin bool", lambda: (bin(True), hex(False), oct(True))),
    ("bin str", lambda: bin("x")),
    ("bin float", lambda: bin(1.5)),
    ("hex float", lambda: hex(1.5)),
    ("oct str", lambda: oct("1")),
    ("callable", lambda: (callable(len), callable(1), callable(int), callable(lambda: 0), callable([].append), callable(o))),
    ("chr", lambda: (chr(65), chr(0x10FFFF) == "\U0010ffff", chr(233), chr(0), chr(0x1F600))),
    ("chr too big", lambda: chr(0x110000)),
    ("chr negative", lambda: chr(-1)),
    ("chr str", lambda: chr("a")),
    ("chr huge", lambda: chr(2 ** 40)),
    ("setattr getattr delattr", lambda: (setattr(o, "b", 2), o.b, getattr(o, "b"), delattr(o, "b"), hasattr(o, "b"))),
    ("getattr default", lambda: (getattr(o, "zz", "dflt"), getattr(o, "a", "dflt"), getattr([1, 2, 1], "count")(1))),
    ("getattr missing", lambda: getattr(o, "zz")),
    ("getattr non-str", lambda: getattr(o, 5)),
    ("getattr raising property", lambda: getattr(Bumpy(), "boom", "default")),
    ("hasattr raising property", lambda: hasattr(Bumpy(), "boom")),
    ("hasattr non-str", lambda: hasattr(o, None)),
    ("setattr non-str", lambda: setattr(o, 1, 1)),
    ("setattr on int", lambda: setattr(5, "x", 1)),
    ("delattr missing", lambda: delattr(o, "never")),
    ("divmod", lambda: (divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(2 ** 40, 3), divmod(0, 5))),
    ("divmod zero", lambda: divmod(1, 0)),
    ("divmod str", lambda: divmod("a", 1)),
    ("globals locals", lambda: (globals() is globals(), "CALLS" in globals(), type(locals()).__name__)),
    ("hash", lambda: (hash(1), hash(-5), hash("a") == hash("a"), hash((1, "b")) == hash((1, "b")), hash(o) == hash(o))),
    ("hash list", lambda: hash([])),
    ("hash dict", lambda: hash({})),
    ("hash tuple with list", lambda: hash((1, []))),
    ("id", lambda: (id(o) == id(o), id(o) != id(Obj()), type(id(o)).__name__)),
    ("iter next", lambda: (next(iter([1])), list(iter((1, 2))), next(it), next(it), next(it, "end"), next(iter(""), 0))),
    ("next exhausted", lambda: next(iter([]))),
    ("next non-iterator", lambda: next([1])),
    ("iter int", lambda: iter(5)),
    ("isinstance issubclass", lambda: (isinstance(1, int), isinstance(1, (str, int)), isinstance(o, Obj), issubclass(Obj, object))),
    ("isinstance bad", lambda: isinstance(1, 5)),
    ("issubclass bad", lambda: issubclass(1, int)),
    ("len", lambda: (len([1]), len("abc"), len("\u00e9t\u00e9"), len(b"ab"), len({1: 2}), len(range(5)), len(set()))),
    ("len int", lambda: len(5)),
    ("len none", lambda: len(None)),
    ("max min", lambda: (max([1, 3, 2]), max(1, 3, 2), max("abc"), min([3, 1, 2]), min(4, 2), min("bca"), max(range(5)))),
    ("max min key", lambda: (max(1, 3, 2, key=lambda v: -v), max([(1, "a"), (1, "b")], key=lambda p: p[0]),
                             min(["bb", "a", "ccc"], key=len), max([], key=len, default="d"))),
    ("max min default", lambda: (max([], default=0), min([], default=None), max([5], default=0), min(iter([]), default=1))),
    ("max empty", lambda: max([])),
    ("min empty", lambda: min(())),
    ("max int", lambda: max(5)),
    ("max no args", lambda: max()),
    ("max default with many", lambda: max(1, 2, default=0)),
    ("max mixed", lambda: max(1, "a")),
    ("max bad keyword", lambda: max([1], bad=1)),
    ("min key not callable", lambda: min([1, 2], key=5)),
    ("ord", lambda: (ord("a"), ord("\u00e9"), ord("\U0001F600"), ord(b"a"), ord(bytearray(b"z")), ord("\x00"))),
    ("ord two chars", lambda: ord("ab")),
    ("ord empty", lambda: ord("")),
    ("ord int", lambda: ord(1)),
    ("ord two bytes", lambda: ord(b"ab")),
    ("pow", lambda: (pow(2, 10), pow(2, -1), pow(2.0, 2), pow(-8, 2), pow(3, 40), pow(0, 0))),
    ("pow str", lambda: pow("a", 2)),
    ("pow zero negative", lambda: pow(0, -1)),
    ("repr", lambda: (repr(1), repr("a'b"), repr([1, "b"]), repr(None), repr((1,)))),
    ("round halves", lambda: (round(2.5), round(3.5), round(-2.5), round(0.5), round(1.5), round(-0.5))),
    ("round ints", lambda: (round(7), round(7, 2), round(125, -1), round(135, -1), round(-125, -1), round(-135, -1),
                            round(5, -1), round(15, -1), round(2 ** 40 + 5, -1), round(True), round(149, -2), round(150, -2))),
    ("round floats", lambda: (round(1.5, 0), round(-1.5, 0), round(0.25, 1), type(round(1.7)).__name__, type(round(1.7, 0)).__name__)),
    ("round none digits", lambda: (round(2.5, None), round(7, None))),
    ("round far digits", lambda: (round(1.5, -1000), round(-1.5, -1000), round(1.5, 1000), round(5, -10 ** 6),
                                  round(-5, -100), round(50000000000, -11), round(150000000000, -11), round(float("inf"), 2))),
    ("round __round__", lambda: (round(Rounds()), round(Rounds(), 3))),
    ("round str", lambda: round("x")),
    ("round inf", lambda: round(float("inf"))),
    ("round nan", lambda: round(float("nan"))),
    ("round str digits", lambda: round(1.5, "x")),
    ("sorted", lambda: (sorted([3, 1, 2]), sorted("cab"), sorted([3, 1], reverse=True), sorted(["bb", "a"], key=len),
                        sorted({3: 1, 1: 2}), sorted((x for x in [2, 1])), sorted([]))),
    ("sorted stable", lambda: sorted([(1, "b"), (0, "z"), (1, "a")], key=lambda p: p[0])),
    ("sorted two", lambda: sorted([1], [2])),
    ("sorted none", lambda: sorted()),
    ("sorted mixed", lambda: sorted([1, "a"])),
    ("sorted bad keyword", lambda: sorted([1], cmp=None)),
    ("sum", lambda: (sum([1, 2, 3]), sum([], 5), sum([[1], [2]], []), sum(range(101)), sum([0.5, 0.25]), sum((2 ** 40, 1)))),
    ("sum int", lambda: sum(5)),
    ("sum mixed", lambda: sum([1, "a"])),
    ("builtins module", lambda: (builtins.len is len, builtins.__name__, builtins.print is print)),
]
for label, call in CALLS:
    try:
        print(label, "->", repr(call()))
    except Exception as e:
        print(label, "->", type(e).__name__)

# Names assigned into builtins are seen everywhere, and go again when deleted.
builtins.shared_name = 42


def reads_it():
    return shared_name


print(reads_it(), shared_name)
del builtins.shared_name
try:
    reads_it()
except NameError:
    print("NameError once deleted")
try:
    del builtins.shared_name
except AttributeError:
    print("AttributeError deleting it twice")

# print: separators, end, files and flushing.
print(1, 2, sep="-", end="")
print()
print("a", "b", sep="", end="!\n")
print(sep="x")
print(1, 2, sep=None, end=None)
print("flushed", flush=True)


class Collector:
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)


c = Collector()
print("to", "collector", sep="+", file=c)
print(file=c)
print("".join(c.parts), end="")
import sys

print("to stdout", file=sys.stdout)
for kwargs in [{"sep": 5}, {"end": 5}, {"bad": 1}, {"file": 5}]:
    try:
        print("x", **kwargs)
    except (TypeError, AttributeError, OSError):
        print("rejected", list(kwargs))

# input() shows its prompt; standard input is empty here, so it ends in EOFError.
try:
    input("prompt> ")
except EOFError:
    print("EOFError")
