# An index or slice bound whose __index__ empties the sequence being indexed:
# the index is converted first and checked against the length as it is
# after, never against the stale one. CPython is the oracle.
import array
from collections import deque
class Shrinker:
    def __init__(self, target, value=0):
        self.target = target
        self.value = value
    def __index__(self):
        t = self.target
        if isinstance(t, deque):
            while t:
                t.pop()
        else:
            del t[:]
        return self.value
def attempt(name, f):
    try:
        print(name, repr(f()))
    except Exception as e:
        print(name, type(e).__name__)
def get(t, i): return t[i]
def set_(t, i): t[i] = 5
def del_(t, i): del t[i]
def sl(t, a, b): return t[a:b]
def sl_set(t, a, b): t[a:b] = t.__class__([9]) if not isinstance(t, array.array) else array.array("i", [9])
def sl_del(t, a, b): del t[a:b]
for make in (lambda: [1, 2, 3], lambda: bytearray(b"abc"), lambda: array.array("i", [1, 2, 3]), lambda: deque([1, 2, 3], 5)):
    for name, op in (("get", get), ("set", set_), ("del", del_)):
        t = make()
        if name == "del" and not isinstance(t, list):
            continue  # item deletion: list only here
        attempt("%s %s" % (type(t).__name__, name), lambda: (op(t, Shrinker(t, 1)), list(t))[1])
    if not isinstance(make(), deque):
        for name, op in (("slice", sl), ("slice set", sl_set), ("slice del", sl_del)):
            t = make()
            attempt("%s %s" % (type(t).__name__, name), lambda: (op(t, Shrinker(t, 1), 3), list(t)))
    t = make()
    if isinstance(t, list):
        attempt("list pop", lambda: (t.pop(Shrinker(t, 1)), t))
        t = make()
        attempt("list insert", lambda: (t.insert(Shrinker(t, 2), 9), t))
        t = make()
        attempt("list index", lambda: t.index(3, Shrinker(t, 0)))
