# range and slice objects. CPython is the oracle.
from _check import attempt, table

table([
    ("repr", lambda: (repr(range(5)), repr(range(0, 5)), repr(range(0, 5, 2)), repr(range(-3, 4, -1)))),
    ("attrs", lambda: (range(1, 9, 2).start, range(1, 9, 2).stop, range(1, 9, 2).step, range(4).start)),
    ("zero step", lambda: range(0, 5, 0)),
    ("float arg", lambda: range(1.5)),
    ("str arg", lambda: range("3")),
    ("no args", lambda: range()),
    ("4 args", lambda: range(1, 2, 3, 4)),
    ("bool args", lambda: list(range(True, 3))),
    ("len(10, 0, -3)", lambda: len(range(10, 0, -3))),
    ("bool(range(0))", lambda: bool(range(0))),
    ("bool(range(-5))", lambda: bool(range(-5))),
    ("[2:8:2]", lambda: range(10)[2:8:2]),
    ("[::-1]", lambda: range(10)[::-1]),
    ("[::-1] list", lambda: list(range(1, 10, 3)[::-1])),
    ("[5:1]", lambda: range(10)[5:1]),
    ("[-3:]", lambda: range(0, 20, 5)[-3:]),
    ("[1:100]", lambda: range(0, 10, 3)[1:100]),
    ("[::0]", lambda: range(5)[::0]),
    ("index", lambda: (range(10, 0, -3)[0], range(10, 0, -3)[-1], range(10, 0, -3)[3])),
    ("index out", lambda: range(10, 0, -3)[4]),
    ("index -out", lambda: range(3)[-4]),
    ("index str", lambda: range(3)["a"]),
    ("in", lambda: (3 in range(5), 5 in range(5), 4 in range(0, 10, 2), 3 in range(0, 10, 2))),
    ("hash ok", lambda: type(hash(range(3)))),
    ("near the top", lambda: list(range(2 ** 31 - 10, 2 ** 31 - 1, 4))),
    ("near the bottom", lambda: list(range(-2 ** 31 + 9, -2 ** 31, -4))),
    ("large len", lambda: len(range(0, 2 ** 30 - 1, 2))),
    ("large bool", lambda: bool(range(-2 ** 31, 2 ** 31 - 1))),
    ("large index", lambda: range(-2 ** 31, 2 ** 31 - 1)[-1]),
    ("reversed", lambda: list(reversed(range(1, 8, 2)))),
])

# Lengths and contents over a grid of bounds and steps.
rows = []
for start in (-7, -1, 0, 1, 6):
    for stop in (-6, 0, 2, 7):
        for step in (-3, -1, 1, 2, 5):
            r = range(start, stop, step)
            rows.append((len(r), list(r), bool(r)))
print(rows)

print("-- slices")
s = slice(1, 10, 2)
table([
    ("repr 1", lambda: repr(slice(1))),
    ("repr 3", lambda: repr(slice(1, "a", None))),
    ("attrs", lambda: (s.start, s.stop, s.step, slice(4).start)),
    ("no args", lambda: slice()),
    ("4 args", lambda: slice(1, 2, 3, 4)),
    ("read-only", lambda: setattr(s, "start", 3)),
    ("as index", lambda: [0, 1, 2, 3, 4, 5][slice(1, None, 2)]),
    ("as tuple index", lambda: (0, 1, 2, 3)[slice(None, 2)]),
])
for length in (0, 1, 5, 10):
    print(length, [slice(a, b, c).indices(length)
                   for a in (None, -20, -3, 0, 2, 20)
                   for b in (None, -20, -3, 0, 2, 20)
                   for c in (None, 1, 3, -1, -4)])
print(attempt(lambda: slice(1, 2, 0).indices(5)), attempt(lambda: slice(1).indices(-1)))
