# Concatenation of long strings, which appends in place to a shared buffer
# when it can: every string made on the way must keep its own text. Compared
# with CPython.

# A loop of appends, keeping every intermediate value.
s = ""
kept = []
for i in range(400):
    s += "{}-{:>4}|".format(i, i * 3)
    kept.append(s)
print(len(s), s[:20], s[-20:])
for k in kept[::37]:
    print(len(k), k[-12:], k == s[:len(k)])

# Two strings made from one base: the second must not see the first's text.
base = "b" * 300
first = base + "FIRST"
second = base + "second"
third = base + "3"
print(first[-8:], second[-8:], third[-8:], base[-3:], len(base))
print(first + second == base + "FIRST" + base + "second")

# Appending to an older value after newer ones were built from it.
a = "x" * 260
b = a + "1"
c = b + "2"
d = b + "3"
e = a + "4"
print(a[-2:], b[-2:], c[-2:], d[-2:], e[-2:], len(a), len(b), len(c), len(d), len(e))

# A string appended to itself, and to a value over its own buffer.
s = "ab" * 200
s2 = s + "c"
s3 = s2 + s
print(len(s3), s3[398:403], s3.count("c"), s3 == "ab" * 200 + "c" + "ab" * 200)
s4 = s3 + s2
print(len(s4), s4[-3:], s4.count("c"))

# Non-ASCII text is indexed by character after appends.
t = "é" * 200
t += "a"
t += "ü€"
print(len(t), t[-3:], t[199], t[-1], t.find("ü"), t[198:202])
ascii_then_not = "a" * 300
ascii_then_not += "ñ"
print(len(ascii_then_not), ascii_then_not[-2:], ascii_then_not[300])
not_then_ascii = "ñ" * 300 + "abc"
print(len(not_then_ascii), not_then_ascii[-4:], not_then_ascii.index("a"))

# Equality, hashing and use as dictionary keys.
u = "k" * 299
u += "!"
v = "k" * 299 + "!"
w = "".join(["k" * 299, "!"])
print(u == v, v == w, hash(u) == hash(v) == hash(w), {u: 1}[w], u in {v, w}, len({u, v, w}))
print(u < v + "a", u[:-1] == "k" * 299, u.endswith("k!"), u.startswith("kk"))

# Conversions that share or copy the text.
grown = "q" * 280
longer = grown + "tail"
shorter = grown + "z"
print(bytes(grown, "utf-8")[-3:], str(bytes(grown, "utf-8"), "utf-8")[-3:], grown.encode()[-2:])
print(int("7" * 300 + "1") % 1000, int(("1" * 299) + "2") % 97, float(("0" * 280) + "1.5"))
print(grown.upper()[-3:], grown.replace("q", "r", 1)[:3], repr(shorter[-4:]), shorter.split("q")[-1])

# bytes appends the same way.
bb = b""
for i in range(100):
    bb += bytes([65 + i % 26]) * 5
older = bb
bb += b"!"
other = older + b"?"
print(len(bb), bb[-3:], other[-3:], older[-3:], len(older))

# Appending other kinds of operands.
x = "m" * 300
try:
    x += 5
except TypeError as exc:
    print("TypeError")
print(len(x + ""), (x + "") is x, ("" + x) is x)
bx = b"n" * 300
print(len(bx + bytearray(b"ab")), (bx + memoryview(b"cd"))[-2:])
