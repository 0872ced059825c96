# The short cuts of % and str.format: small integers and str values are
# written directly, results are built on the stack until they outgrow it,
# and everything else still goes through str() / repr() / __format__.
# Compared with CPython.

class Shout(str):
    def __str__(self):
        return self.upper() + "!"

    def __repr__(self):
        return "Shout()"


class Count(int):
    def __str__(self):
        return "count"

    def __repr__(self):
        return "Count()"


# Widths count bytes (see differences.py), so padded cases leave out "héllo".
values = [0, -7, 2**30 - 1, -(2**30), 2**30, -(2**40), True, False, None, "", "ab", "héllo", Shout("hi"),
          Count(3), 1.5, [1, "a"], b"by"]
for spec in ["%s", "%r", "%5s|", "%-6s|", "%.2s", "%8.3s|", "[%s]"]:
    print(repr(spec), [spec % (v,) for v in values if "|" not in spec or v != "héllo"])
for spec in ["{}", "{!s}", "{!r}", "{:}", "{!r:>10}", "{!s:^9}", "{:{}}", "{0}{0}"]:
    row = []
    for v in values:
        if (">" in spec or "^" in spec) and v == "héllo":
            continue
        if spec == "{:{}}":
            row.append(spec.format(v, ""))
        else:
            row.append(spec.format(v))
    print(repr(spec), row)
print(["{:>4}|{:<4}|{:^5}|{:04}".format(v, v, v, v) for v in [0, 5, -5, 12345, 2**30]])

# Results longer than the stack buffer, with text before, between and after fields.
for n in [0, 1, 60, 127, 128, 129, 200, 1000]:
    a = "a" * n
    e = "é" * n
    r1 = "<%s|%s>" % (a, e)
    r2 = "<{}|{}|{:>5}>".format(a, e, n)
    r3 = ("x" * n) + "%d" % n
    r4 = "{}".format(e) + "{:{}}".format(n, n % 7 + 1)
    print(n, len(r1), len(r2), len(r3), len(r4), r1[-4:], r2[-8:], r3[-5:], r4[-4:], r1.count("é"), r2.count("é"))
print(len("%s" * 300 % tuple(range(300))), ("%s" * 300 % tuple(range(300)))[-10:])
print(len(("{}" * 100).format(*range(100))), ("{}" * 100).format(*range(100))[-10:])
print(len("".join("{:03}".format(i) for i in range(500))))
print("%s-%s" % ("{}", "%s"), "{}-{}".format("%s", "{}"), "%%s%s" % "x", "{{}}{}".format("y"))

# A nested spec that expands to a long one (fill and width from arguments).
print("{:{}>{}}|".format("z", "*", 150))
print("{:{}}|".format(5, "0" * 3 + "8"), "{0:{1}{2}}".format(3.5, ">", 9))

# bytes formats keep their own rules.
print(b"%s|%s|%d|%5s|%-4s|" % (b"ab", bytearray(b"cd"), 42, b"e", b"f"), b"%r" % b"q", b"%s" % (b"x" * 200,) == b"x" * 200)

# Errors raised in the middle of a result.
for fmt, args in [("%s %d", ("a", "b")), ("%s" * 100 + "%d", tuple("a" * 100) + ("x",)), ("%s %s", ("a",))]:
    try:
        fmt % args
    except TypeError as exc:
        print("TypeError")
for fmt in ["{} {", "{}" * 50 + "{!x}", "{:" + "{}" * 3]:
    try:
        fmt.format(*range(60))
    except ValueError:
        print("ValueError")

# Long printed results still fit the board's heap: growth falls back to the
# exact size when no block of the larger one is free.
print(len(str(list(range(10000)))), len(("%d," * 5000) % tuple(range(5000))))

# A precision cut after text that left multi-byte characters in the same
# stack buffer takes only the new text's characters.
for _ in range(3):
    print(["%.2s|%.1s|%.9s" % (v, v, v) for v in ["€", "a", "é€x", "b", "", "€€€", "z"]])
