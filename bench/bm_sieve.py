# Loops over small integers with list indexing: sieve of Eratosthenes and a
# prefix-sum pass over the result.
import sys

def sieve(limit):
    flags = [True] * (limit + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= limit:
        if flags[i]:
            for j in range(i * i, limit + 1, i):
                flags[j] = False
        i += 1
    return flags

def prefix_counts(flags):
    counts = [0] * len(flags)
    total = 0
    for i in range(len(flags)):
        if flags[i]:
            total += 1
        counts[i] = total
    return counts

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
limit = 20000
last = 0
for _ in range(rounds):
    counts = prefix_counts(sieve(limit))
    last = counts[limit]
print(last)
