# Dicts, sets and their views changed in size by the body of the loop that
# iterates over them: RuntimeError at the next step, as CPython raises.
# (OrderedDict, whose CPython messages differ: table_mutation_ordered.py.)

def attempt(name, f):
    try:
        print(name, f())
    except RuntimeError as e:
        print(name, "RuntimeError", e)


def pop_all(d):
    return [d.pop(k) for k in d]


def add_in_loop(d):
    for k in d:
        d[k + 100] = 0
    return len(d)


def delete_last(d):
    seen = []
    for k in d:
        seen.append(k)
        if len(seen) == len(d):
            del d[k]
    return sorted(seen)


def same_size(d):
    # A change that keeps the size is not detected, by CPython either.
    for k in list(d):
        d[k] = d[k] + 1
    return sorted(d.values())


for make in (dict,):
    attempt(make.__name__ + " pop", lambda: pop_all(make({1: 1, 2: 2})))
    attempt(make.__name__ + " add", lambda: add_in_loop(make({1: 1, 2: 2})))
    attempt(make.__name__ + " delete last", lambda: delete_last(make({1: 1, 2: 2})))
    attempt(make.__name__ + " same size", lambda: same_size(make({1: 1, 2: 2})))
    attempt(make.__name__ + " items", lambda: [make.__setitem__(d, 9, 9) for d in [make({1: 1})] for _ in d.items()])
    attempt(make.__name__ + " values", lambda: [d.clear() for d in [make({1: 1, 2: 2})] for _ in d.values()])


def set_discard_all(s):
    for x in s:
        s.discard(x)
    return s


def set_add(s):
    for x in s:
        s.add(x + 100)
    return len(s)


attempt("set discard", lambda: set_discard_all({1, 2, 3}))
attempt("set add", lambda: set_add({1, 2}))
attempt("set comprehension", lambda: [s.pop() for s in [{1, 2}] for _ in s])
it = iter({1: 1, 2: 2})
d = {1: 1}
it = iter(d)
d[2] = 2
attempt("stale iterator", lambda: next(it))
attempt("stale iterator again", lambda: next(it))
attempt("unchanged", lambda: sorted(k for k in {1: 1, 2: 2}))

# A bounded deque appended to by the loop over it (it would run for ever).
from collections import deque


def deque_append_in_loop():
    d = deque([1, 2, 3], 3)
    for x in d:
        d.append(x)


def deque_pop_in_loop():
    d = deque([1, 2, 3], 5)
    for x in d:
        d.pop()


attempt("deque append", deque_append_in_loop)
attempt("deque pop", deque_pop_in_loop)
attempt("deque unchanged", lambda: list(deque([1, 2, 3], 3)))
