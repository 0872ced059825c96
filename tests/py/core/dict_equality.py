# Equality between dict, OrderedDict and their subclasses is symmetric:
# order counts only when both sides are OrderedDicts. CPython is the oracle.
from collections import OrderedDict


class D(dict):
    pass


class O(OrderedDict):
    pass


makers = (dict, OrderedDict, D, O)
pairs = ([("x", 1)], [("x", 1), ("y", 2)], [("y", 2), ("x", 1)], [("x", 2)], [])
for a_make in makers:
    for b_make in makers:
        row = []
        for a_items in pairs:
            for b_items in pairs:
                a, b = a_make(a_items), b_make(b_items)
                row.append("%d%d" % (a == b, a != b))
        print(a_make.__name__, b_make.__name__, " ".join(row))
values = [1, "x", [("x", 1)], {("x", 1)}, None]
print([{"x": 1} == v for v in values], [OrderedDict(x=1) == v for v in values])
print({"x": 1} in [OrderedDict(x=1)], [OrderedDict(x=1)].index({"x": 1}))
