# Indexing, slicing, iteration, length and operators of str and bytes
# (CPython is the oracle).
s = "héllo wörld€"
print(len(s), len(""), len("€"), len(b"\xe2\x82\xac"))
for i in [0, 1, 2, 5, 10, 11, -1, -2, -11, -12]:
    print(i, repr(s[i]))
for i in [12, -13, 100]:
    try:
        s[i]
    except IndexError:
        print(i, "IndexError")
for a, b in [(None, None), (0, 3), (1, 4), (-3, None), (None, -3), (5, 2), (-100, 100), (3, 3), (12, None),
             (20, 30), (-1, -5), (0, -1)]:
    print(a, b, repr(s[a:b]), repr(s[a:b:1]), repr("abc"[a:b]))
print([c for c in s], list("é€a"), list(""))
print("é"[0] == "é", "abc"[5:] == "", type("abc"[5:]))
for index in ["x", 1.5, None]:
    try:
        "abc"[index]
    except TypeError:
        print("TypeError")
try:
    s[0] = "x"
except TypeError:
    print("TypeError")

b = b"\x00abc\xff"
print(len(b), b[0], b[1], b[-1], b[-5], list(b), [x for x in b"hi"])
for a, c in [(None, None), (1, 3), (-2, None), (3, 1), (10, 20)]:
    print(repr(b[a:c]))
try:
    b[5]
except IndexError:
    print("IndexError")

# Operators: + * % and comparisons; in is a substring test.
print("ab" + "cd", "" + "x", "x" + "", "é" * 3, 3 * "ab", "ab" * 0, "ab" * -1, b"ab" * 2, 2 * b"-", b"a" + b"b")
x = "abc"
x += "déf"
print(x, "b" in x, "bcd" in x, "" in x, "z" in x, "é" in x, b"b" in b"abc", 98 in b"abc", 120 in b"abc")
print("a" < "b", "ab" < "a", "é" > "z", "abc" <= "abc", "abd" >= "abc", b"a" < b"b", b"" < b"\x00")
print("abc" == "abc", "abc" == "abd", b"abc" == b"abc", "abc" == b"abc", b"x" != "x", "a" * 300 == "a" * 300)
print(hash("abc") == hash("ab" + "c"), hash(b"q") == hash(b"q"), {"ab" + "c": 1}["abc"], {b"k": 2}[b"k"])
print(sorted(["b", "é", "a", "ab", ""]), max("héllo"), min(b"hello"))
for a, op_b in [("a", 1), (b"a", "a"), ("a", b"a"), (1, "a")]:
    try:
        a + op_b
    except TypeError:
        print("TypeError")
for bad in [lambda: 1 in "abc", lambda: b"a" in "abc", lambda: "a" * "b", lambda: "a" < 1, lambda: "a" * 1.5]:
    try:
        bad()
    except TypeError:
        print("TypeError")
print(bool(""), bool("x"), bool(b""), bool(b"\x00"), str(), str(12), str("x"), str(None), str([1, "a"]))
print(bytes(), bytes(3), bytes([1, 2, 255]), bytes(range(3)), bytes(b"ab"), bytes("é", "utf-8"), bytes(bytearray(2)))
print(str(b"abc", "utf-8"), str(b"\xc3\xa9", "utf-8"), b"\xe2\x82\xac".decode(), repr(b"".decode()))
for bad in [lambda: bytes("abc"), lambda: bytes([256]), lambda: bytes([-1]), lambda: bytes(-1)]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
for bad in [b"\xff", b"\xc3", b"a\x80b", b"\xe2\x82"]:
    try:
        bad.decode()
    except UnicodeError:
        print("UnicodeError")


class WithBytes:
    def __bytes__(self):
        return b"custom"


print(bytes(WithBytes()))

# Items of long texts, ASCII (answered from the byte) and not, at and past
# both ends; str() of values that are printed straight into the result.
long_ascii = "".join(str(i % 10) for i in range(500))
long_text = long_ascii[:250] + "é€" + long_ascii[250:]
for t in [long_ascii, long_text, "short", "ş"]:
    row = []
    for i in [0, 1, -1, -2, 249, 250, 251, len(t) - 1, -len(t), len(t), -len(t) - 1, True]:
        try:
            row.append(t[i])
        except IndexError:
            row.append("IndexError")
    print(row)
try:
    long_ascii["1"]
except TypeError:
    print("TypeError")


class Upper(str):
    def __getitem__(self, i):
        return "<%d>" % i


u = Upper("abc" * 100)
print(u[0], u[-1], u[150], "abc"[1], "".join(long_ascii[i] for i in range(0, 500, 37)))
print([str(v) for v in [0, -5, 2**30 - 1, -(2**30), 2**30, 10**20, True, None, 1.5, "s", b"b", [1], (2,), {3: 4}]])
print(str(Upper("q")), type(str(5)).__name__, str(-0), len(str(10**200)))
