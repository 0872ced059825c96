# timeout: 240
# The random module against an independent model of its generator and
# functions (_yasmarang.py), which is the oracle: under CPython the model
# stands in for the module and prints the sequences it gives for fixed
# seeds. Also every function's range and errors, and a distribution check
# over a million draws.
import sys

import _yasmarang

rng = _yasmarang.Yasmarang() if sys.implementation.name == "cpython" else __import__("random")


def outcome(f, *args):
    try:
        return repr(f(*args))
    except Exception as e:
        return type(e).__name__


print("-- before any seed: from the random source")
print(0 <= rng.getrandbits(8) < 256, 0 <= rng.random() < 1)

print("-- sequences for fixed seeds")
for seed in [1, 0, 12345, 0xFFFFFFFF, 2**40 + 7, -1, -(2**40 + 7), 0xEDA4BABA + 1]:
    rng.seed(seed)
    print(seed, [rng.getrandbits(32) for _ in range(4)])
rng.seed(1)
first = [rng.getrandbits(32), rng.getrandbits(32)]
rng.seed(1)
print("repeatable:", first == [rng.getrandbits(32), rng.getrandbits(32)])
rng.seed(99)
print([rng.getrandbits(k) for k in range(33)])
print([rng.randrange(10) for _ in range(20)])
print([rng.randrange(10, 0, -3) for _ in range(12)])
print([rng.randrange(-5, 5, 2) for _ in range(12)], [rng.randrange(5, 100) for _ in range(8)])
print([rng.randrange(0, 2**30, 7) for _ in range(3)], [rng.randrange(-2**30, 2**30 - 1) for _ in range(3)])
print([rng.randint(5, 5) for _ in range(3)], [rng.randint(-3, 3) for _ in range(12)])
print([rng.choice("abcdef") for _ in range(10)], [rng.choice([None, 1.5, "x"]) for _ in range(5)])
print([rng.choice(range(1000)) for _ in range(5)], rng.choice((7,)))
print("over 2**31:", any(rng.getrandbits(32) >= 2**31 for _ in range(64)))

print("-- floats: 23 random bits below 1")
model = _yasmarang.Yasmarang()
rng.seed(2024)
model.seed(2024)
floats = [rng.random() for _ in range(2000)]
expected = [model.random() for _ in range(2000)]
# The float word keeps 21 of the 23 bits; the rest may round.
print(all(0 <= x < 1 for x in floats), all(abs(x - y) <= 2.0 ** -21 for x, y in zip(floats, expected)))
values = [rng.uniform(-2.0, 6.0) for _ in range(1000)]
print(all(-2.0 <= v <= 6.0 for v in values), min(values) < -1.9, max(values) > 5.9)
print(rng.uniform(3, 3), all(5.0 >= rng.uniform(5, 1) >= 1.0 for _ in range(100)))

print("-- errors")
print(outcome(rng.getrandbits, 33), outcome(rng.getrandbits, -1), outcome(rng.getrandbits, 1.5))
print(outcome(rng.randrange, 5, 5), outcome(rng.randrange, 0), outcome(rng.randrange, -3))
print(outcome(rng.randrange, 1, 10, 0), outcome(rng.randrange, 10, 0, 1), outcome(rng.randrange, 0, 10, -1))
print(outcome(rng.randrange, 1.5), outcome(rng.randrange, "1", 2))
print(outcome(rng.randint, 5, 4), outcome(rng.choice, []), outcome(rng.choice, ""), outcome(rng.seed, "x"))

print("-- a million draws")
rng.seed(20270104)
counts = [0] * 10
for _ in range(1000000):
    counts[rng.randrange(10)] += 1
chi2 = sum((c - 100000) ** 2 / 100000 for c in counts)
print(counts, "chi-square below the 1% point for 9 degrees:", chi2 < 21.67)
rng.seed(7)
bits = sum(rng.getrandbits(1) for _ in range(100000))
total = 0.0
for _ in range(100000):
    total += rng.random()
print("bits", 49500 < bits < 50500, "mean", 0.49 < total / 100000 < 0.51)
