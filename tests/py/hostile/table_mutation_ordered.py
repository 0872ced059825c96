# OrderedDict probes whose key __eq__ clears or shrinks the table, and
# growths whose key __hash__ changes the table being grown. CPython 3.11
# itself crashes on some of the OrderedDict cases, and keeps each key's hash
# where ours asks __hash__ again when a table grows: a change made then is a
# RuntimeError, as during an iteration. So the answers are checked in, with
# an OrderedDict changed in size by the loop over it (CPython's messages
# differ and it misses a removal of the last key).
from collections import OrderedDict


class K:
    def __init__(self, h, action=None):
        self.h = h
        self.action = action

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        if self.action:
            self.action()
        return False


def attempt(name, f):
    try:
        print(name, f())
    except Exception as e:
        print(name, type(e).__name__)


for what in ("clear", "shrink"):
    d = OrderedDict()

    def act():
        if what == "clear":
            d.clear()
        else:
            while len(d) > 1:
                d.popitem()

    for i in range(6):
        d[K(1)] = i
    list(d)[0].action = act
    name = "OrderedDict " + what
    attempt(name + " in", lambda: K(1, act) in d)
    attempt(name + " get", lambda: d.get(K(1, act)))
    attempt(name + " store", lambda: d.__setitem__(K(1, act), 5))
    attempt(name + " pop", lambda: d.pop(K(1, act), 9))
    attempt(name + " setdefault", lambda: d.setdefault(K(1, act), 7) is not None)
    attempt(name + " del", lambda: d.__delitem__(K(1, act)))
    attempt(name + " ==", lambda: d == OrderedDict({K(1, act): 1}))


# A __hash__ that inserts into the table while it grows, for a dict and a set.
class Inserter:
    def __init__(self, table):
        self.table = table
        self.calls = 0

    def __hash__(self):
        self.calls += 1
        if self.calls > 1:
            if isinstance(self.table, dict):
                self.table[-self.calls] = 0
            else:
                self.table.add(-self.calls)
        return 1


for table in ({}, set()):
    key = Inserter(table)
    try:
        if isinstance(table, dict):
            table[key] = 1
        else:
            table.add(key)
        for i in range(100):
            if isinstance(table, dict):
                table[i] = i
            else:
                table.add(i)
        print(type(table).__name__, "grew", len(table))
    except RuntimeError:
        # Changed size during the growth, or the nested growths ran out of
        # stack first (which one depends on the build).
        print(type(table).__name__, "RuntimeError", len(table) < 110)


def pop_all(d):
    return [d.pop(k) for k in d]


def delete_last(d):
    for k in d:
        if k == 2:
            del d[k]


for name, f in (("pop", pop_all), ("delete last", delete_last), ("values", lambda d: [d.clear() for _ in d.values()])):
    attempt("OrderedDict iteration " + name, lambda: f(OrderedDict({1: 1, 2: 2})))
