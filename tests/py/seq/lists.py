# list: construction, methods, operators, indexing, slicing and their errors.
# CPython is the oracle.
from _check import attempt, table


def mutated(f, start=None):
    # Runs f on a fresh list and shows the list afterwards with f's result.
    l = list(range(10)) if start is None else list(start)
    r = attempt(lambda: f(l))
    return (r, l)


def iadd(l, other):
    # += keeps the list's identity; None stands for the list itself.
    before = l
    l += l if other is None else other
    return (l, l is before)


def setitem(index, value):
    def f(m):
        m[index] = value
    return f


table([
    ("list()", lambda: list()),
    ("list(range)", lambda: list(range(5))),
    ("list(str)", lambda: list("abc")),
    ("list(tuple)", lambda: list((1, 2))),
    ("list(list) copies", lambda: (lambda a: (list(a) is a, list(a) == a))([1, 2])),
    ("list(dict)", lambda: list({"a": 1, "b": 2})),
    ("list(gen)", lambda: list(x * x for x in range(4))),
    ("list(1)", lambda: list(1)),
    ("list(1, 2)", lambda: list([1], [2])),
    ("list(x=1)", lambda: list(x=1)),
    ("repr", lambda: repr([1, "a", None, [2, (3,)], ()])),
    ("str items repr", lambda: str(["a", 'b"c'])),
    ("empty repr", lambda: repr([])),
])

print("-- methods")
table([
    ("append", lambda: mutated(lambda l: l.append(99))),
    ("append self", lambda: (lambda l: (l.append(l), len(l), l[1] is l))([0])),
    ("extend list", lambda: mutated(lambda l: l.extend([7, 8]))),
    ("extend self", lambda: mutated(lambda l: l.extend(l), [1, 2, 3])),
    ("extend tuple", lambda: mutated(lambda l: l.extend((7, 8)))),
    ("extend gen", lambda: mutated(lambda l: l.extend(i for i in "xy"))),
    ("extend int", lambda: mutated(lambda l: l.extend(5))),
    ("insert 0", lambda: mutated(lambda l: l.insert(0, "a"))),
    ("insert -1", lambda: mutated(lambda l: l.insert(-1, "a"))),
    ("insert -100", lambda: mutated(lambda l: l.insert(-100, "a"))),
    ("insert 100", lambda: mutated(lambda l: l.insert(100, "a"))),
    ("insert empty", lambda: mutated(lambda l: l.insert(5, "a"), [])),
    ("insert str index", lambda: mutated(lambda l: l.insert("0", "a"))),
    ("pop", lambda: mutated(lambda l: l.pop())),
    ("pop 0", lambda: mutated(lambda l: l.pop(0))),
    ("pop -2", lambda: mutated(lambda l: l.pop(-2))),
    ("pop 10", lambda: mutated(lambda l: l.pop(10))),
    ("pop -11", lambda: mutated(lambda l: l.pop(-11))),
    ("pop empty", lambda: mutated(lambda l: l.pop(), [])),
    ("remove", lambda: mutated(lambda l: l.remove(1), [3, 1, 2, 1])),
    ("remove absent", lambda: mutated(lambda l: l.remove(5), [3, 1])),
    ("index", lambda: [1, 2, 3, 2].index(2)),
    ("index start", lambda: [1, 2, 3, 2].index(2, 2)),
    ("index -start", lambda: [1, 2, 3, 2].index(2, -1)),
    ("index stop", lambda: [1, 2, 3, 2].index(3, 0, 2)),
    ("index big start", lambda: [1, 2].index(1, 100)),
    ("index -big", lambda: [1, 2].index(1, -100)),
    ("index absent", lambda: [1, 2].index(9)),
    ("count", lambda: [1, 2, 1, 1.0, True, "1"].count(1)),
    ("count none", lambda: [].count(1)),
    ("reverse", lambda: mutated(lambda l: l.reverse())),
    ("reverse 2", lambda: mutated(lambda l: l.reverse(), [1, 2])),
    ("reverse 0", lambda: mutated(lambda l: l.reverse(), [])),
    ("clear", lambda: mutated(lambda l: l.clear())),
    ("copy", lambda: (lambda l: (l.copy(), l.copy() is l))([1, [2]])),
    ("pop then append", lambda: mutated(lambda l: [l.pop() for _ in range(9)] and l.append(5))),
])

print("-- operators")
table([
    ("+", lambda: [1, 2] + [3]),
    ("+ empty", lambda: [] + []),
    ("+ tuple", lambda: [1] + (2,)),
    ("+ str", lambda: [1] + "a"),
    ("+= str", lambda: iadd([1], "ab")),
    ("+= tuple", lambda: iadd([1], (5,))),
    ("+= self", lambda: iadd([1, 2], None)),
    ("+= int", lambda: iadd([1], 5)),
    ("*", lambda: [1, 2] * 3),
    ("rmul", lambda: 2 * [0]),
    ("* 0", lambda: [1] * 0),
    ("* -3", lambda: [1] * -3),
    ("* True", lambda: [1] * True),
    ("* float", lambda: [1] * 2.0),
    ("* list", lambda: [1] * [2]),
    ("*= new object", lambda: (lambda l: (lambda m: (m, m is l, l))(l * 2))([1, 2])),
    ("== list", lambda: [1, [2]] == [1, [2]]),
    ("== tuple", lambda: [1, 2] == (1, 2)),
    ("!= tuple", lambda: [1, 2] != (1, 2)),
    ("== int", lambda: [1] == 1),
    ("< equal", lambda: [1, 2] < [1, 2]),
    ("<= equal", lambda: [1, 2] <= [1, 2]),
    ("< prefix", lambda: [1, 2] < [1, 2, 0]),
    ("> prefix", lambda: [1, 2, 0] > [1, 2]),
    (">= first item", lambda: [2] >= [1, 5]),
    ("< str items", lambda: ["a", "b"] < ["a", "c"]),
    ("< tuple", lambda: [1, 2] < (1, 2)),
    ("< mixed items", lambda: [1] < ["a"]),
    ("< empty", lambda: [] < [0]),
    ("in", lambda: (2 in [1, 2], 5 in [1, 2], [1] in [[1]])),
    ("not in", lambda: 5 not in [1, 2]),
    ("bool", lambda: (bool([]), bool([0]))),
    ("len", lambda: len([1, 2, 3])),
    ("hash", lambda: hash([])),
    ("nested equality", lambda: [[1, 2], [3]] == [[1, 2], [3]]),
])

print("-- indexing")
l = [10, 20, 30]
table([
    ("[0]", lambda: l[0]),
    ("[-1]", lambda: l[-1]),
    ("[-3]", lambda: l[-3]),
    ("[3]", lambda: l[3]),
    ("[-4]", lambda: l[-4]),
    ("[True]", lambda: l[True]),
    ("['a']", lambda: l["a"]),
    ("[1.0]", lambda: l[1.0]),
    ("[None]", lambda: l[None]),
    ("store", lambda: mutated(setitem(-1, "x"), [1, 2])),
    ("store out", lambda: mutated(setitem(2, "x"), [1, 2])),
    ("store str index", lambda: mutated(setitem("a", "x"), [1, 2])),
])


def delete(index):
    def f(m):
        del m[index]
    return f


table([
    ("del [0]", lambda: mutated(delete(0))),
    ("del [-1]", lambda: mutated(delete(-1))),
    ("del [10]", lambda: mutated(delete(10))),
    ("del [1:4]", lambda: mutated(delete(slice(1, 4)))),
    ("del [:]", lambda: mutated(delete(slice(None)))),
    ("del [5:2]", lambda: mutated(delete(slice(5, 2)))),
])
