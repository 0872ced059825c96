# List slicing: loads with any step, step-1 stores and deletes that grow,
# shrink and insert. CPython is the oracle.
from _check import attempt

base = list(range(8))
bounds = [None, -100, -9, -8, -3, -1, 0, 1, 3, 7, 8, 9, 100]
steps = [None, 1, 2, 3, -1, -2, -3, 100, -100]

# Every load in this grid, one line per step so a difference is easy to find.
for step in steps:
    row = []
    for start in bounds:
        for stop in bounds:
            row.append(base[start:stop:step])
    print("step", step, row)

print("zero step", attempt(lambda: base[::0]))
print("str bound", attempt(lambda: base["a":]))
print("float bound", attempt(lambda: base[1.0:]))
print("big bounds", base[-2 ** 70:2 ** 70], base[2 ** 70:], base[::2 ** 70], base[::-2 ** 70])
print("bool bounds", base[True:False], base[False:True])
print("copy", base[:] == base, base[:] is base)
print("empty", [][::-1], [][1:2])
print("documented", [1, 2, 3][::-1], [1, 2, 3][5:1])

# Step-1 stores: every (start, stop) pair with replacements of several sizes.
values = [[], ["a"], ["a", "b"], ("t", "u", "v"), list("wxyz0123456789")]
for value in values:
    results = []
    for start in bounds:
        for stop in bounds:
            l = list(base)
            l[start:stop] = value
            results.append(l)
    print("store", value, results)


def store(target, index, value):
    target[index] = value
    return target


print("insert", store([0] * 3, slice(1, 1), (7, 8)))
print("shrink", store([0] * 10, slice(2, 5), []), len(store([0] * 10, slice(2, 5), [])))
print("grow from empty", store([], slice(None), list(range(20))))
l = [1, 2, 3]
l[1:2] = l
print("assign self grow", l)
l = [1, 2, 3]
l[:] = l
print("assign self same", l)
l = [1, 2, 3, 4, 5]
l[1:4] = l[1:2]
print("assign own slice", l)
print("not a sequence", attempt(lambda: store([1], slice(0, 1), 5)))
l = list(range(9))
del l[0:7]
l.extend(range(3))
print("delete and grow again", l)

# A list grown by appends and shrunk by pops stays correct across the
# reallocations.
l = []
for i in range(100):
    l.append(i)
while len(l) > 3:
    l.pop(0 if len(l) % 2 else -1)
print("appends and pops", l)
