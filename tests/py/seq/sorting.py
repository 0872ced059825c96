# list.sort and sorted(): order, stability with keys and reverse, key calls,
# errors, and the list kept whole when a comparison or key raises.
# CPython is the oracle.
from _check import attempt

# A deterministic mix of sizes around the insertion-run and merge boundaries.
seed = 12345


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2 ** 31
    return seed % n


for n in (0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 257, 1000):
    data = [rand(50) for _ in range(n)]
    ordered = sorted(data)
    print(n, ordered == sorted(data, key=lambda x: x), ordered[:12],
          sorted(data, reverse=True)[:12], all(ordered[i] <= ordered[i + 1] for i in range(n - 1)))

# Stability: records with equal keys keep their input order, also reversed.
records = [(rand(5), i) for i in range(200)]
print("stable", sorted(records, key=lambda r: r[0]) == sorted(records, key=lambda r: (r[0], r[1])))
print("stable reverse", sorted(records, key=lambda r: r[0], reverse=True)
      == sorted(records, key=lambda r: (-r[0], r[1])))
words = "the quick brown fox jumps over the lazy dog a an".split()
print(sorted(words, key=len))
print(sorted(words, key=len, reverse=True))
print(sorted(words))
print(sorted([3, 1, 2], reverse=True))
print(sorted([1, 1], reverse=True), sorted([2, 1, 1, 2], reverse=True))
print(sorted("hello"), sorted((3, 2, 1)), sorted({3: 0, 1: 0}), sorted(range(5, 0, -1)))

# The key is called once per item.
calls = []


def key(x):
    calls.append(x)
    return -x


l = [5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10]
l.sort(key=key)
print(l, len(calls), sorted(calls) == sorted(l))

# Objects compared by __lt__ only.
class Box:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v

    def __repr__(self):
        return "Box(%d)" % self.v


print(sorted([Box(3), Box(1), Box(2)]))

# Errors: bad arguments, incomparable items, raising keys; the list keeps
# every item (in some order) afterwards.
print(attempt(lambda: [1, 2].sort(lambda x: x)))
print(attempt(lambda: [1, 2].sort(key=1)))
print(attempt(lambda: [1, 2].sort(cmp=1)))
print(attempt(lambda: sorted([1, 2], lambda x: x)))
print(attempt(lambda: sorted(5)))
mixed = [3, "a", 1, 2] * 10
print(attempt(lambda: mixed.sort()), sorted(mixed, key=str) == sorted(mixed, key=str), len(mixed))
print(sorted(x for x in mixed if isinstance(x, int)))


def bad_key(x):
    if x == 13:
        raise ValueError(x)
    return x


nums = list(range(40, 0, -1))
print(attempt(lambda: nums.sort(key=bad_key)), len(nums), sorted(nums) == list(range(1, 41)))


class Fussy:
    count = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        Fussy.count += 1
        if Fussy.count == 60:
            raise RuntimeError("enough")
        return self.v < other.v


boxes = [Fussy(rand(100)) for _ in range(50)]
values = sorted(b.v for b in boxes)
print(attempt(lambda: boxes.sort()), len(boxes), sorted(b.v for b in boxes) == values)
Fussy.count = -10 ** 6
boxes.sort()
print([b.v for b in boxes] == values)

# A list changed by the key while it is being sorted.
victim = [3, 1, 2]


def meddle(x):
    victim.append(x)
    return x


print(attempt(lambda: victim.sort(key=meddle)))
print(victim)

# Nested lists sort lexicographically.
print(sorted([[2, 1], [1, 2, 3], [1, 2], []]))
