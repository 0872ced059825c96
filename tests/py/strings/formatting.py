# % formatting and str.format over tables of specs for integers and strings
# (CPython is the oracle; float values are exact binary fractions so single
# precision prints them the same).
ints = [0, 1, -1, 7, 255, -255, 123456789, 2**40, -(2**33) - 5, True, 2**30 - 1, -(2**30), 2**30, -1234567, 4096]
int_specs = ["%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%x", "%X", "%#x", "%#X", "%o", "%#o", "%8.3d",
             "%-8.3x|", "%+08d", "%u", "%*d", "%.0d", "%c"]
for spec in int_specs:
    row = []
    for v in ints:
        if spec == "%c" and not 0 <= v < 0x110000:
            continue
        row.append(spec % ((8, v) if "*" in spec else v))
    print(repr(spec), row)

# Widths count bytes (see differences.py), so padded cases use ASCII text.
strs = ["", "a", "abc", "héllo", "€"]
ascii_strs = ["", "a", "abc", "hello"]
for spec in ["%s", "%.2s", "%.1s", "%r", "%c", "%5s|", "%-5s|", "%5.1s|", "%10r|"]:
    row = []
    for v in strs if "|" not in spec else ascii_strs:
        if spec == "%c" and len(v) != 1:
            continue
        row.append(spec % v)
    print(repr(spec), row)

floats = [0.0, 1.5, -0.75, 1234.5, 100.0]
for spec in ["%f", "%.1f", "%8.2f", "%-8.2f|", "%e", "%.2e", "%E", "%g", "%G", "%+.1f", "%08.2f", "%d"]:
    print(repr(spec), [spec % v for v in floats])

print("%5.1f|%-4d|%x|%#o" % (1.5, 7, 255, 8), "%(a)s" % {"a": 1}, "%(a)s-%(b)r" % {"a": "x", "b": "y"})
print("100%%", "%s%%" % 5, "%s" % (1,), "%s" % [1, 2], "%s" % {"k": 1}, "%s %s" % ("a", "b"), "%c" % 200)
print("%-*d|" % (4, 3), "%.*f" % (2, 1.5), "%s" % None, b"%s-%d" % (b"ab", 3), b"%c%c" % (65, b"B"))
print(b"%s|%s|%r" % (bytearray(b"ba"), memoryview(b"mv"), b"q"), b"%5s|%-3s|" % (b"ab", b"c"), b"{}".join([b"a", b"b"]))
for bad in [("%d %d", (1,)), ("%d", (1, 2)), ("%(a)s", (1,)), ("%d", "x"), ("%c", "ab"), ("%c", (1.5,))]:
    try:
        bad[0] % bad[1]
    except TypeError:
        print("TypeError", repr(bad[0]))
for bad in ["%", "%5", "%(a", "%.", "%y", "abc%-"]:
    try:
        bad % {"a": 1}
    except ValueError:
        print("ValueError", repr(bad))

# str.format.
for spec in ["", "d", "5", "<5", ">5", "^5", "^6", "*^7", "=+7", "05", "+", " ", "x", "X", "#x", "#X", "o", "#o",
             "b", "#b", ",", "_", ">12,", "010,", "_x", "08_b", "-^9"]:
    print(repr(spec), ["{:{}}".format(v, spec) for v in ints])
for spec in ["", ".2", ".1", "s", ".3s"]:
    print(repr(spec), ["{:{}}".format(v, spec) for v in strs])
for spec in ["5", "<5", ">5", "^5", "^6", "é^7", "5.1", ">6s", "*<4"]:
    print(repr(spec), ["{:{}}".format(v, spec) for v in ascii_strs])
for spec in ["", "f", ".2f", "08.3f", "+.1f", "e", ".1e", "E", "g", "G", "%", ".1%", ">10.2f", "^10.1f",
             "=+10.2f", "n", ".5", "8", "F"]:
    print(repr(spec), ["{:{}}".format(v, spec) for v in floats])
print("{:>12,}".format(1234567), "{:08.3f}".format(-1.5), "{!r:>6}".format("a"), "{:c}".format(233), "{:c}".format(65))
print("{} {}".format(1, 2), "{1}{0}".format("a", "b"), "{x}{y}".format(x=1, y="z"), "{0}{0}".format("r"))
print("{{}}{{{}}}".format(5), "{!s}".format([1]), "{!r}".format("q"), "{:{w}.{p}f}".format(1.5, w=8, p=2))
print("{:>{}}".format("a", 4), "{:{}{}}".format(3, "<", 4), "{:.{}}".format("héllo", 2), "{:%}".format(1))
for bad, exc in [("{0}{}", ValueError), ("{}{0}", ValueError), ("{a.b}", None), ("{", ValueError), ("}", ValueError),
                 ("{!x}", ValueError), ("{:q}", ValueError), ("{:+s}", ValueError), ("{2}", IndexError),
                 ("{k}", KeyError), ("{:=5}", ValueError), ("{:d}", ValueError), ("{:5}", TypeError),
                 ("{:+c}", ValueError), ("{:.}", ValueError), ("{:x}", ValueError), ("{0!r", ValueError)]:
    try:
        if bad in ("{:5}",):
            bad.format(None)
        elif bad in ("{:d}", "{:x}"):
            bad.format("s")
        elif bad == "{:+c}":
            bad.format(65)
        else:
            bad.format(1, a=1)
    except (ValueError, IndexError, KeyError, TypeError, AttributeError, NotImplementedError) as e:
        print(repr(bad), type(e).__name__ if exc is not None else "error")
