# for loops that unpack what enumerate gives (the loop hands the count and
# item over without a pair), beside loops that use the pair otherwise:
# starts near and past the small-integer limit, iterators that stop, raise
# or are generators, break and else, nesting, and unpackings of other sizes.
# Compared with CPython.


def gen(n):
    for i in range(n):
        yield i * i


class Failing:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        self.n -= 1
        if self.n < 0:
            raise ValueError("inner iterator failed")
        return self.n


for start in (0, 5, -3, 2**30 - 2, 2**31 - 1, 2**64):
    print([(i, x) for i, x in enumerate("abc", start)])
    out = []
    for i, x in enumerate(gen(3), start):
        out.append(i - start + x)
    print(out)

total = 0
for i, x in enumerate(range(10)):
    if i == 7:
        break
    total += i * x
else:
    total = -1
print(total)
for i, x in enumerate([]):
    print("never")
else:
    print("empty else")

try:
    for i, x in enumerate(Failing(3)):
        print("got", i, x)
except ValueError as e:
    print("ValueError", e)

for (i, (j, c)) in enumerate(enumerate("xy", 10)):
    print(i, j, c)
for pair in enumerate("pq"):
    print(pair)
for i, *rest in enumerate("uv"):
    print(i, rest)
try:
    for a, b, c in enumerate("w"):
        pass
except ValueError:
    print("ValueError")  # the wording is our own
e = enumerate("abcd")
for i, x in e:
    if i == 1:
        break
print(next(e), list(e))


def nested():
    grid = []
    for r, row in enumerate(["ab", "cd"]):
        for c, ch in enumerate(row):
            grid.append((r, c, ch))
    return grid


print(nested())
print(sum(i * v for i, v in enumerate([3, 4, 5])))
