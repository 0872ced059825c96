# tuple: construction, methods, operators, indexing, step-1 slicing, hashing.
# CPython is the oracle.
from _check import attempt, table

t = (10, 20, 30)
EMPTY = ()


def setitem(target, index, value):
    target[index] = value


def delitem(target, index):
    del target[index]


def iadd(a, b):
    before = a
    a += b
    return (a, a is before, before)


def imul(a, n):
    before = a
    a *= n
    return (a, a is before, before)


table([
    ("tuple()", lambda: tuple()),
    ("tuple() is ()", lambda: tuple() is EMPTY),
    ("tuple(list)", lambda: tuple([1, 2])),
    ("tuple(str)", lambda: tuple("ab")),
    ("tuple(range 20)", lambda: tuple(range(20))),
    ("tuple(gen)", lambda: tuple(i for i in range(3))),
    ("tuple(tuple) same", lambda: (lambda a: tuple(a) is a)((1, 2))),
    ("tuple(empty list) is ()", lambda: tuple([]) is EMPTY),
    ("tuple(1)", lambda: tuple(1)),
    ("tuple(1, 2)", lambda: tuple(1, 2)),
    ("repr 1", lambda: repr((1,))),
    ("repr 0", lambda: repr(())),
    ("repr n", lambda: repr((1, "a", (2,), [3]))),
    ("count", lambda: (1, 2, 1, 1).count(1)),
    ("index", lambda: t.index(20)),
    ("index start", lambda: (1, 2, 1).index(1, 1)),
    ("index stop", lambda: (1, 2, 1).index(1, 1, 2)),
    ("index absent", lambda: t.index(99)),
    ("[1]", lambda: t[1]),
    ("[-1]", lambda: t[-1]),
    ("[3]", lambda: t[3]),
    ("['a']", lambda: t["a"]),
    ("[1:]", lambda: t[1:]),
    ("[:-1]", lambda: t[:-1]),
    ("[5:1]", lambda: t[5:1]),
    ("[::1]", lambda: t[::1]),
    ("[:] same contents", lambda: t[:] == t),
    ("store", lambda: setitem(t, 0, 1)),
    ("delete", lambda: delitem(t, 0)),
    ("+", lambda: (1,) + (2, 3)),
    ("+ empty", lambda: () + ()),
    ("+ list", lambda: (1,) + [2]),
    ("+=", lambda: iadd((1, 2), (3,))),
    ("+= list", lambda: iadd((1, 2), [3])),
    ("*=", lambda: imul((1, 2), 2)),
    ("*", lambda: (1, 2) * 2),
    ("rmul", lambda: 3 * (0,)),
    ("* 0", lambda: (1,) * 0),
    ("* -1", lambda: (1,) * -1),
    ("* str", lambda: (1,) * "a"),
    ("== ", lambda: (1, 2) == (1, 2)),
    ("== list", lambda: (1, 2) == [1, 2]),
    ("<", lambda: (1, 2) < (1, 2, 0)),
    (">", lambda: (2,) > (1, 5)),
    ("<=", lambda: (1, 2) <= (1, 2)),
    (">= ", lambda: (1, 3) >= (1, 2, 9)),
    ("< list", lambda: (1, 2) < [1, 2]),
    ("< nested", lambda: ((1, 2), 3) < ((1, 3), 0)),
    ("in", lambda: (2 in t, 3 in t)),
    ("bool", lambda: (bool(()), bool((0,)))),
    ("len", lambda: len(t)),
    ("hash equal", lambda: hash((1, "a", (2,))) == hash((1, "a", (2,)))),
    ("hash int", lambda: type(hash(()))),
    ("hash list item", lambda: hash((1, [2]))),
    ("as key", lambda: {(1, 2): "x"}[(1, 2)]),
    ("unpack", lambda: (lambda a, b: b - a)(*(3, 10))),
])
