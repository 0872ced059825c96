# set and frozenset: construction, methods, operators and errors. Iteration
# order is the table's, so results are shown sorted. CPython is the oracle.
from _check import attempt, table


def show(x):
    # A set or frozenset as its type name and sorted items; anything else as is.
    if isinstance(x, (set, frozenset)):
        return (type(x).__name__, sorted(x))
    if isinstance(x, tuple):
        return tuple(show(i) for i in x)
    return x


def run(cases):
    table([(name, (lambda f: lambda: show(f()))(f)) for name, f in cases])


def after(method, start, *args):
    # Calls method on a fresh set; shows its result and the set afterwards.
    s = set(start)
    r = attempt(lambda: getattr(s, method)(*args))
    return (show(r), show(s))


run([
    ("set()", lambda: set()),
    ("set(list)", lambda: set([3, 1, 3, 2])),
    ("set(str)", lambda: set("hello")),
    ("set(range)", lambda: set(range(50))),
    ("set(dict)", lambda: set({1: 2, 3: 4})),
    ("set(1)", lambda: set(1)),
    ("set(list of lists)", lambda: set([[1]])),
    ("literal", lambda: {1, 2, 2, 3}),
    ("comprehension", lambda: {x % 3 for x in range(10)}),
    ("frozenset()", lambda: frozenset()),
    ("frozenset(list)", lambda: frozenset([1, 1, 2])),
    ("set of tuples", lambda: {(1, 2), (1, 2), (2, 1)}),
    ("mixed equal keys", lambda: len({1, 1.0, True})),
    ("repr empty", lambda: (repr(set()), repr(frozenset()))),
    ("repr one", lambda: (repr({1}), repr(frozenset({1})), repr({"a"}))),
])

print("-- methods")
run([
    ("add", lambda: after("add", [1], 2)),
    ("add present", lambda: after("add", [1], 1)),
    ("add list", lambda: after("add", [1], [2])),
    ("clear", lambda: after("clear", [1, 2])),
    ("copy", lambda: after("copy", [1, 2])),
    ("discard", lambda: after("discard", [1, 2], 2)),
    ("discard absent", lambda: after("discard", [1, 2], 3)),
    ("remove", lambda: after("remove", [1, 2], 1)),
    ("remove absent", lambda: after("remove", [1, 2], 3)),
    ("pop one", lambda: after("pop", [7])),
    ("pop empty", lambda: after("pop", [])),
    ("difference", lambda: after("difference", [1, 2, 3], [2], (3, 4))),
    ("difference none", lambda: after("difference", [1, 2])),
    ("difference_update", lambda: after("difference_update", [1, 2, 3], {1}, "x")),
    ("intersection", lambda: after("intersection", [1, 2, 3], [3, 2, 9])),
    ("intersection gen", lambda: after("intersection", [1, 2, 3], (x for x in [2, 2]))),
    ("intersection_update", lambda: after("intersection_update", [1, 2, 3], [3, 4])),
    ("isdisjoint", lambda: (after("isdisjoint", [1, 2], [3]), after("isdisjoint", [1, 2], [2]))),
    ("issubset", lambda: (after("issubset", [1], [1, 2]), after("issubset", [1, 3], (1, 2)))),
    ("issubset equal", lambda: after("issubset", [1, 2], [2, 1])),
    ("issuperset", lambda: (after("issuperset", [1, 2], [1]), after("issuperset", [1], "ab"))),
    ("symmetric_difference", lambda: after("symmetric_difference", [1, 2], [2, 3])),
    ("symmetric_difference dups", lambda: after("symmetric_difference", [2], [1, 1])),
    ("symmetric_difference_update", lambda: after("symmetric_difference_update", [2], [1, 1, 2])),
    ("union", lambda: after("union", [1], [2, 1])),
    ("union str", lambda: after("union", ["z"], "ab")),
    ("update", lambda: after("update", [1], [2], {3}, (4,))),
    ("update none", lambda: after("update", [1])),
    ("update int", lambda: after("update", [1], 5)),
    ("contains method", lambda: ({1, 2}.__contains__(2), {1}.__contains__(3))),
])


def self_ops():
    s = {1, 2, 3}
    d = s.difference(s)
    s2 = {1, 2, 3}
    s2.difference_update(s2)
    s3 = {1, 2, 3}
    s3.symmetric_difference_update(s3)
    s4 = {1, 2}
    s4.intersection_update(s4)
    s5 = {1, 2}
    s5.update(s5)
    return (d, s2, s3, s4, s5, s.intersection(s))


print("self", show(self_ops()))

def ior(a, b):
    before = a
    a |= b
    return (a, a is before)


def ixor(a, b):
    before = a
    a ^= b
    return (a, a is before)


def iand(a, b):
    before = a
    a &= b
    return (a, a is before)


def isub(a, b):
    before = a
    a -= b
    return (a, a is before)


print("-- frozenset")
f = frozenset([1, 2, 3])
run([
    ("copy", lambda: f.copy()),
    ("difference", lambda: f.difference([1])),
    ("union", lambda: f.union([9])),
    ("symmetric_difference", lambda: f.symmetric_difference({1, 5})),
    ("isdisjoint", lambda: f.isdisjoint([7])),
    ("issubset", lambda: f.issubset(range(10))),
    ("issuperset", lambda: f.issuperset([1, 2])),
    ("add", lambda: f.add(4)),
    ("as key", lambda: {frozenset([1, 2]): "x"}[frozenset([2, 1])]),
    ("in set", lambda: frozenset([1]) in {frozenset([1])}),
    ("hash equal", lambda: hash(frozenset([1, 2])) == hash(frozenset([2, 1]))),
    ("hash set", lambda: hash({1})),
    ("- ", lambda: f - {1}),
    ("|", lambda: f | {7}),
    ("^", lambda: f ^ {3, 4}),
    ("|= makes new", lambda: ior(f, {8})),
])

print("-- operators")


run([
    ("|", lambda: {1} | {2}),
    ("&", lambda: {1, 2} & {2, 3}),
    ("^", lambda: {1, 2} ^ {2, 3}),
    ("-", lambda: {1, 2} - {2, 3}),
    ("| list", lambda: {1} | [2]),
    ("- list", lambda: {1} - [1]),
    ("|=", lambda: ior({1}, {2})),
    ("^=", lambda: ixor({1, 2}, {2})),
    ("&=", lambda: iand({1, 2}, {2})),
    ("-=", lambda: isub({1, 2}, {2})),
    ("|= list", lambda: ior({1}, [2])),
    ("<", lambda: ({1} < {1, 2}, {1, 2} < {1, 2}, {3} < {1, 2})),
    (">", lambda: ({1, 2} > {1}, {1, 2} > {1, 2})),
    ("<=", lambda: ({1, 2} <= {1, 2}, {1, 3} <= {1, 2})),
    (">=", lambda: ({1, 2} >= {2}, {1} >= {2})),
    ("==", lambda: ({1, 2} == {2, 1}, {1} == {2}, {1} == {1, 2})),
    ("!=", lambda: ({1, 2} != {2, 1}, {1} != {2})),
    ("== frozenset", lambda: ({1} == frozenset([1]), frozenset([1]) == {1})),
    ("== list", lambda: {1} == [1]),
    ("< list", lambda: {1} < [1]),
    ("in", lambda: (1 in {1}, 2 in {1})),
    ("list in", lambda: [1] in {1}),
    ("len bool", lambda: (len({1, 2}), bool(set()), bool({0}))),
    ("empty ==", lambda: set() == set()),
])

# Growth and removal through many rehashes keeps every item.
s = set()
for i in range(300):
    s.add(i * 7)
for i in range(0, 300, 2):
    s.discard(i * 7)
print("grown", len(s), sorted(s) == [i * 7 for i in range(1, 300, 2)])
popped = []
while s:
    popped.append(s.pop())
print("popped", len(popped), sorted(popped) == [i * 7 for i in range(1, 300, 2)], show(s))
