# str methods over a table of inputs, ASCII and not (CPython is the oracle:
# every case here behaves the same in both).
texts = ["", "a", "abc", "héllo wörld", "  spaced  out\t", "a,b,,c", "€uro€", "aXbXc", "x" * 40 + "é"]

for t in texts:
    print(repr(t), len(t))
    for sub in ["", "a", "l", "é", "ö", "€", ",", "X", "zz", "wörld"]:
        print(" ", repr(sub), t.find(sub), t.rfind(sub), t.count(sub), sub in t, t.startswith(sub), t.endswith(sub))
    for start, end in [(0, None), (1, None), (-3, None), (None, -2), (2, 5), (5, 2), (-100, 100)]:
        print(" ", start, end, t.find("l", start, end), t.rfind("o", start, end), t.count("l", start, end),
              t.startswith("h", start, end), t.endswith("d", start, end))
    print(" ", t.split(), t.split(",", 1), t.split("X"), t.split(None, 1), t.rsplit("X", 1), t.rsplit(",", 2))
    print(" ", repr(t.strip()), repr(t.lstrip("a ")), repr(t.rstrip("t\t ")), repr(t.strip("€")))
    print(" ", t.partition("X"), t.rpartition("X"), t.partition("é"), t.rpartition(" "))
    print(" ", repr(t.replace("l", "L")), repr(t.replace("é", "e", 1)), repr(t.replace("X", "")),
          repr(t.replace("", "|")), repr(t.replace("", "|", 2)), repr(t.replace("abc", "z", 0)))
    print(" ", t.encode(), t.encode().decode() == t, t.encode("utf-8", "strict") == t.encode())

# Upper and lower case, and the character classes, over ASCII text.
for t in ["", "abc", "ABC", "aBc1", "123", " \t\n", "a b", "1a", "A1", "@AZ[`az{", "x" * 300 + "Q"]:
    print(repr(t), t.lower(), t.upper(), t.isspace(), t.isalpha(), t.isdigit(), t.isupper(), t.islower())

# Index errors and successes.
for t, sub in [("héllo", "l"), ("héllo", "z"), ("abc", "c")]:
    for method in (str.index, str.rindex):
        try:
            print(method(t, sub))
        except ValueError:
            print("ValueError")

# join: lists, tuples and other iterables; items must be str.
print("-".join([]), "-".join(["x"]), ", ".join(("a", "b", "c")), "".join(c for c in "héllo"))
print("é".join("abc"), "ab".join({"k": 1}))
for bad in [["a", 1], [b"a"], None]:
    try:
        "-".join(bad)
    except TypeError:
        print("TypeError")

# split: runs of white space, maxsplit, separators.
cases = [
    ("a b  c", None, -1), ("  a b  ", None, -1), ("  a b  c  ", None, 1), ("a b c", None, 0), ("", None, -1),
    ("   ", None, -1), ("a,b,,c", ",", 1), ("", ",", -1), ("a,b,c", ",", 0), ("ab", "ab", -1),
    ("xéyéz", "é", -1), ("a\nb\rc\td\x0be\x0cf", None, -1),
    # Separators at the ends, long separators and counts at the edges.
    (",a,b,", ",", -1), (",,", ",", -1), ("ababab", "ab", -1), ("ababab", "ab", 2), ("aXYbXY", "XY", 100),
    ("  a  ", None, 0), (" \t ", None, 0), ("a  b", " ", -1), ("ééé", "é", -1), ("a b", None, -5),
    ("a b c d", None, 2), ("é b\té", None, 1), ("x" * 300 + ",y", ",", -1), (",".join("abcdefghij"), ",", 3),
]
for t, sep, n in cases:
    print(repr(t), repr(sep), n, t.split(sep, n), t.rsplit(sep, n) if sep else t.split(sep, n))
for t, sep, n in [("a,b,c", ",", 1), ("a,b,c", ",", 5), (",a,", ",", 1), ("aaa", "a", 2), ("xéyéz", "é", 1)]:
    print(t.rsplit(sep, n))
for method in (str.split, str.rsplit):
    try:
        method("abc", "")
    except ValueError:
        print("ValueError")

# splitlines.
for t in ["", "a", "a\n", "a\nb", "a\r\nb\rc\n\n", "\n", "\r\n\r\n", "x\ry"]:
    print(repr(t), t.splitlines(), t.splitlines(True), t.splitlines(keepends=True))

# startswith / endswith with tuples.
print("hello".startswith(("x", "he")), "hello".endswith(("lo", "x")), "hello".startswith(()),
      "héllo".startswith("él", 1), "héllo".endswith("él", 0, 3))

# partition errors.
for method in (str.partition, str.rpartition):
    try:
        method("abc", "")
    except ValueError:
        print("ValueError")

# strip returns the object itself when nothing is removed.
s = "".join(["ab", "cd"])
print(s.strip() is s, s.strip("x") is s, repr("   ".strip()), repr("xxyxx".strip("xy")))

# Non-ASCII characters to strip are removed whole, never by byte.
print(repr("éèé".strip("é")), repr("éa".strip("è")), repr("aé".rstrip("èé")), repr("€a€".lstrip("€")))

# partition gives the separator argument itself as the middle part.
sep = "".join([":", ":x"])
print("a::xb".partition(sep)[1] is sep, "a::xb".rpartition(sep)[1] is sep, b"a-b".partition(b"-"),
      bytearray(b"a-b").partition(b"-"), "é€é".partition("€"), "é€é€".rpartition("€"), "::x".partition(sep))
