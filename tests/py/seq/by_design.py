# Where our sequences differ from CPython by design: slices with steps that
# only lists load, our own messages, a required deque maxlen and its
# overflow flag, intersections that give a set, ranges without equality.
from collections import deque


def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)


def delete_every_other(l):
    del l[::2]


def assign_every_other(l):
    l[::2] = [0] * ((len(l) + 1) // 2)


def assign_range(l):
    l[0:1] = range(2)


show(lambda: (1, 2, 3)[::2])
show(lambda: (1, 2, 3)[::-1])
show(lambda: (1, 2, 3)[::1])
show(lambda: [1, 2, 3][::2])
show(lambda: delete_every_other([0] * 10))
show(lambda: assign_every_other([0] * 10))
show(lambda: assign_range([5, 6]))

show(lambda: [].pop())
show(lambda: set().pop())
show(lambda: [1].index(2))
show(lambda: (1,).index(2))
show(lambda: [1].remove(2))
show(lambda: range(1, 2, 0))
show(lambda: [1][::0])
show(lambda: slice(None).indices(-1))

fs = frozenset({1})
show(lambda: type(fs & fs).__name__)
show(lambda: fs & fs is fs)
show(lambda: type(fs & {1}).__name__)
show(lambda: type(fs.intersection([1])).__name__)
show(lambda: {1}.union({2}, {3}))

show(lambda: deque(()))
d = deque((), 2, 1)
show(lambda: d.append(1))
show(lambda: d.append(2))
show(lambda: d.append(3))
show(lambda: d.appendleft(0))
show(lambda: list(d))
show(lambda: deque((), -1))
show(lambda: deque((), 2, 1, 0))

class Seq:
    def __getitem__(self, i):
        if i == 2:
            raise MyIndexError(i)
        return i


class MyIndexError(IndexError):
    pass


show(lambda: list(Seq()))

show(lambda: range(3) == range(3))
show(lambda: (lambda r: r == r)(range(3)))
