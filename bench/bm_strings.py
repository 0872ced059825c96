# String building and methods: join, split, replace, find, format, slicing.
import sys

def build(n):
    parts = []
    for i in range(n):
        parts.append("item%d:%s" % (i, "x" * (i % 7)))
    return ",".join(parts)

def work(text):
    fields = text.split(",")
    total = 0
    for f in fields:
        name, _, value = f.partition(":")
        total += len(value) + name.find("1")
        if name.startswith("item1"):
            total += 1
    upper = text.upper().replace("ITEM", "it")
    total += upper.count("it") + len(upper[10:200])
    s = ""
    for i in range(300):
        s += "{}-{:>4}|".format(i, i * 3)
    return total + len(s.strip("|"))

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 700
total = 0
for _ in range(rounds):
    total += work(build(800))
print(total)
