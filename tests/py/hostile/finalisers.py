# Finalisers that ask for a collection, and finalisers that make their
# object reachable again: what is live (and what a resurrected object
# reaches) must survive every later collection. CPython is the oracle; its
# finalisers run at once, ours at a collection, so only what survives is
# printed.
import gc

saved = [None] * 32


class Resurrect:
    def __init__(self, i):
        self.i = i
        self.data = list(range(i, i + 5))

    def __del__(self):
        saved[self.i] = self  # no allocation: a finaliser may not allocate


class Collector:
    def __del__(self):
        gc.collect()


def make_garbage():
    for i in range(len(saved)):
        Resurrect(i)
    for i in range(20):
        Collector()


def churn():
    # Allocations that reuse whatever a wrong sweep freed.
    junk = []
    for i in range(200):
        junk.append([i] * 8)
    return sum(len(x) for x in junk)


live = [[i, str(i)] for i in range(100)]
make_garbage()
for _ in range(3):
    gc.collect()
    churn()
print("live intact", all(x == [i, str(i)] for i, x in enumerate(live)))
print("resurrected intact", all(r is None or (r.i == i and r.data == list(range(i, i + 5)))
                                 for i, r in enumerate(saved)))
print("some resurrected", any(r is not None for r in saved))
for i in range(len(saved)):
    saved[i] = None  # dead again: their finalisers do not run twice
gc.collect()
churn()
print("after", all(x == [i, str(i)] for i, x in enumerate(live)), saved.count(None))
