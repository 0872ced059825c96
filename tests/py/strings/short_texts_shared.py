# Short strings and bytes made at run time whose text another object shares
# (bytes(s, enc) and str(b, enc) reuse the other's text), kept only through
# that other object across collections and much new garbage; and hashes,
# comparisons and dict keys of such texts. Compared with CPython.
import gc

shared_bytes = []
shared_str = []
for i in range(300):
    s = "t%03d-%s" % (i, "ab"[i % 2])  # made at run time: not interned
    shared_bytes.append(bytes(s, "utf-8"))
    b = bytes([65 + i % 26, 48 + i % 10]) * 3
    shared_str.append(str(b, "ascii"))
del s, b
gc.collect()
junk = [("%d" % i) * 3 for i in range(5000)]
del junk
gc.collect()
print(shared_bytes[:3], shared_bytes[-1], len(set(shared_bytes)))
print(shared_str[:3], shared_str[-1], len(set(shared_str)))
print(all(x.decode() == "t%03d-%s" % (i, "ab"[i % 2]) for i, x in enumerate(shared_bytes)))

d = {}
for i in range(200):
    d["k%d" % i] = i
    d[("q%d" % i).encode()] = -i
gc.collect()
print(sum(d["k%d" % i] for i in range(200)), sum(d[("q%d" % i).encode()] for i in range(200)))
print(["é%d" % i for i in range(3)], [("é%d" % i).encode() for i in range(2)], "x" * 15 + "y", ("z" * 14)[3:])
