# Operations the interpreter loop does in line, at the edges where the
# in-line form must hand over to the full one, compared with CPython: small
# integers near the ends of their 31-bit range, lists and tuples indexed
# from both ends and out of range, subclasses that override indexing, range
# iteration near the ends of 32 bits, and conditions on every kind of word.

edges = [0, 1, -1, 2, -2, 3, 7, -7, 1000, 46340, -46341, 2**15, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31 - 1,
         -2**31, 2**31]
ops = [
    ("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
    ("//", lambda a, b: a // b), ("%", lambda a, b: a % b), ("&", lambda a, b: a & b),
    ("|", lambda a, b: a | b), ("^", lambda a, b: a ^ b), ("<", lambda a, b: a < b),
    ("<=", lambda a, b: a <= b), (">", lambda a, b: a > b), (">=", lambda a, b: a >= b),
    ("==", lambda a, b: a == b), ("!=", lambda a, b: a != b),
]
for name, op in ops:
    results = []
    for a in edges:
        for b in edges:
            try:
                results.append(op(a, b))
            except ZeroDivisionError:
                results.append("ZeroDivisionError")
    print(name, results)

# In-place forms take the same path.
x = 2**30 - 1
x += 1
y = -2**30
y -= 1
z = 46341
z *= 46341
print(x, y, z)

for a in [0, 1, -1, 5, -5, 2**29, -2**29, 2**30 - 1, -2**30]:
    row = []
    for b in [0, 1, 2, 29, 30, 31, 32, 33, 63, 64, 100]:
        row.append(a << b)
        row.append(a >> b)
    print(a, row)
for a, b in [(1, -1), (-1, -3)]:
    for op in (lambda: a << b, lambda: a >> b):
        try:
            op()
        except ValueError:
            print("ValueError")
print(-1 << 31, -1 << 30, 1 << 30, -(1 << 30) >> 1, (-2**30) // -1, (-2**30) % -1, 7 // -2, -7 // 2, 7 % -2, -7 % 2)

# Lists and tuples: from both ends, out of range, stores, subclasses.
items = [10, 20, 30]
t = (1, 2, 3)
print([items[i] for i in range(-3, 3)], [t[i] for i in range(-3, 3)])
for seq in (items, t, []):
    for i in (3, -4, 2**30 - 1, -2**30):
        try:
            seq[i]
        except IndexError:
            print("IndexError", i)
items[-1] = 99
items[0] = 11
print(items)
deleted = [0, 1, 2, 3]
del deleted[0]
del deleted[-1]
print(deleted)
for i in (3, -4):
    try:
        items[i] = 0
    except IndexError:
        print("store IndexError", i)
try:
    t[0] = 5
except TypeError:
    print("tuple store TypeError")
print(items[True], items[False])


class Shifted(list):
    def __getitem__(self, i):
        return "shifted" + str(i)

    def __setitem__(self, i, v):
        stores.append((i, v))


class Pair(tuple):
    def __getitem__(self, i):
        return "pair" + str(i)


stores = []
s = Shifted([1, 2, 3])
s[0] = 20
print(s[0], s[1], list(s), stores, Pair((1, 2))[0])

# range iteration near the ends of 32 bits (a step past them ends it), with
# steps either way.
for r in (range(2**30 - 2, 2**30 + 2), range(-2**30 + 1, -2**30 - 3, -1), range(2**31 - 3, 2**31 - 1), range(2**31 - 2, 2**31 - 1, 5),
          range(2**31 - 5, 2**31 - 1, 3), range(-2**31 + 4, -2**31, -3), range(-2**31 + 1, -2**31, -7), range(0), range(5, 0), range(0, 10, 4),
          range(10, 0, -4)):
    print(list(r))
total = 0
for i in range(3):
    for j in range(i, 10, 3):
        total += j
print(total)

# Conditions on every kind of word.
for v in (0, 1, -1, 2**30 - 1, 2**40, 0.0, -0.0, 0.5, float("nan"), None, True, False, "", "a", [], [0], (), {},
          {0: 0}):
    print(repr(v) if not isinstance(v, float) else type(v).__name__, bool(v), "yes" if v else "no",
          "no" if not v else "yes", v and 1, v or 2)


class Truth:
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


print("yes" if Truth(True) else "no", "yes" if Truth(False) else "no")

# Built-in functions and methods called with counts their records accept
# (called at once) and with counts or keywords they refuse (the full call
# raises TypeError).
words = ["b", "a", "c"]
print(len(words), abs(-3), divmod(7, 2), getattr(words, "missing", "default"), min(3, 1, 2), sorted(words, key=len),
      sorted(words, reverse=True), words.index("c"), "-".join(words), words.pop(), words)
for call in (lambda: len(), lambda: len(words, words), lambda: abs(x=1), lambda: divmod(1), lambda: words.append(),
             lambda: words.append(1, 2), lambda: getattr(words), lambda: "".join(), lambda: words.pop(0, 1),
             lambda: sorted(words, nonsense=1)):
    try:
        call()
        print("no error")
    except TypeError:
        print("TypeError")

# Identity and the equality of interned strings.
# (Whether equal strings are one object differs by design: no identity of
# strings is printed.)
names = ["abc", "abd", "ab" + "c", "".join(["a", "b", "c"]), None, 1, 1.5, names_list := [1]]
print([[a == b for b in names] for a in names], [[a != b for b in names] for a in names],
      [a is not None for a in names], [[a is b for b in names[4:]] for a in names[4:]], names_list is names[-1],
      names_list is not names[0])

# in and not in between interned texts (names and constants of the program,
# characters taken from them) beside heap texts and other operands.
heap_text = "".join(["caf", "é ", "x"])
texts = ["", "a", "abc", "café", "é", "bc", "-0123456789", " \n\t", heap_text, "ab" * 40]
for t in texts:
    row = []
    for n in texts + ["c", "\n", "7", "-", "ca", heap_text[3]]:
        row.append((n in t, n not in t))
    print(t[:6], [i for i, (a, b) in enumerate(row) if a], all(a != b for a, b in row))
for c in "x-3 \t":
    print(repr(c), c in "-0123456789", c in " \n\t", c not in "x")
for bad in (3, None, b"a"):
    try:
        print(bad in "abc")
    except TypeError:
        print("TypeError for", type(bad).__name__)
