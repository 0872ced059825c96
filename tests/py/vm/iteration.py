# Iteration: for over native and Python iterators, StopIteration from a
# Python __next__ ending a loop (but not when raised in the body), and
# iterators that are their own iterators. CPython is the oracle.


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


print(list(Countdown(3)), [x for x in Countdown(2)], sum(Countdown(5)))
for x in Countdown(2):
    print("loop", x)
else:
    print("else after the end")


def body_raises():
    for x in [1, 2]:
        raise StopIteration


try:
    body_raises()
except StopIteration:
    print("StopIteration from the body propagates")


class NotAnIterator:
    def __iter__(self):
        return 5


try:
    for x in NotAnIterator():
        pass
except TypeError:
    print("__iter__ returning a non-iterator: TypeError")
try:
    for x in 5:
        pass
except TypeError:
    print("int is not iterable: TypeError")


class GetItem:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return "item%d" % i


print(list(GetItem()))

# break, continue and else in nested loops over several kinds of iterable.
found = []
for a in range(3):
    for b in "xyz":
        if b == "y":
            continue
        if a == 2:
            break
        found.append((a, b))
    else:
        found.append("inner else")
print(found)
for k in sorted({"one": 1, "two": 2}):
    print(k)
for i, c in enumerate("ab"):
    print(i, c)
for a, b in zip([1, 2, 3], "pq"):
    print(a, b)

# A while loop and a for loop over a generator that returns a value.
def gen():
    yield 1
    yield 2
    return "done"


out = []
for v in gen():
    out.append(v)
print(out)
n = 0
while n < 5:
    n += 1
    if n == 2:
        continue
    if n == 4:
        break
else:
    print("while else not reached")
print(n)

# Nested comprehensions with several for clauses and conditions.
print([(i, j) for i in range(3) for j in range(i) if (i + j) % 2])
print({i: [j for j in range(i)] for i in range(3)})
print(sorted({c for word in ["ab", "bc"] for c in word}))
