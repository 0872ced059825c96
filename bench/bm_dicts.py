# String-keyed and int-keyed dictionaries: counting, lookups, updates, deletes.
import sys

def words(count):
    out = []
    for i in range(count):
        out.append("w" + str(i % 997) + "_" + str(i % 13))
    return out

def count_words(ws):
    counts = {}
    for w in ws:
        if w in counts:
            counts[w] += 1
        else:
            counts[w] = 1
    return counts

def int_table(n):
    table = {}
    for i in range(n):
        table[i * 7919 % 100003] = i
    hits = 0
    for i in range(n):
        if (i * 31) % 100003 in table:
            hits += 1
    for i in range(0, n, 3):
        del table[i * 7919 % 100003]
    return hits + len(table)

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 350
ws = words(2500)
total = 0
for _ in range(rounds):
    c = count_words(ws)
    total += len(c) + c["w5_5"]
    total += int_table(4000)
print(total)
