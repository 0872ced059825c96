# Dict and set probes whose key __eq__ clears or shrinks the table being
# probed: the probe starts again on the changed table (CPython is the oracle).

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

for make in (dict,):
    for what in ("clear", "shrink"):
        d = make()
        def act():
            if what == "clear":
                d.clear()
            elif what == "shrink":
                while len(d) > 1:
                    d.popitem()
            else:
                for i in range(20):
                    d[1000 + i] = i
        for i in range(6):
            d[K(1)] = i
        for key in list(d)[:1]:
            key.action = act
        name = make.__name__ + " " + what
        attempt(name + " in", lambda: K(1, act) in d)
        attempt(name + " get", lambda: d.get(K(1, act)))
        attempt(name + " store", lambda: d.__setitem__(K(1, act), 5))
        attempt(name + " pop", lambda: d.pop(K(1, act), 9))
        attempt(name + " setdefault", lambda: d.setdefault(K(1, act), 7) is not None)
        attempt(name + " del", lambda: d.__delitem__(K(1, act)))
        attempt(name + " ==", lambda: d == make({K(1, act): 1}))

for what in ("clear",):
    s = set()
    def act():
        if what == "clear":
            s.clear()
        else:
            for i in range(20):
                s.add(1000 + i)
    for i in range(6):
        s.add(K(1, act))
    attempt("set " + what + " in", lambda: K(1, act) in s)
    attempt("set " + what + " add", lambda: s.add(K(1, act)))
    attempt("set " + what + " discard", lambda: s.discard(K(1, act)))
    attempt("set " + what + " remove", lambda: s.remove(K(1, act)))
    attempt("set " + what + " ==", lambda: s == {K(1, act)})
print("done")


# A key whose __hash__ empties the table it is stored into (which also sends
# it back to its mode for string keys): the store completes, once.
class ClearingKey:
    def __init__(self, table):
        self.table = table
        self.calls = 0

    def __hash__(self):
        self.calls += 1
        self.table.clear()
        return 7

    def __eq__(self, other):
        return self is other


for make in (dict, set):
    t = make() if make is set else {1: 2, "s": 3}
    key = ClearingKey(t)
    if make is dict:
        t[key] = 1
    else:
        t.add(key)
    print(make.__name__, "store with a clearing __hash__", len(t), key.calls, key in t)
