# bytes methods over a table of inputs (CPython is the oracle).
blobs = [b"", b"a", b"abc", b"a,b,,c", b"  pad \t", b"\x00\xff\x80", b"xAyAz", b"CaSe 123"]
for b in blobs:
    print(b, len(b), b.hex(), b.hex(":"), b.hex("-"))
    for sub in [b"", b"a", b",", b"A", b"\xff", b"zz"]:
        print(" ", sub, b.find(sub), b.rfind(sub), b.count(sub), sub in b, b.startswith(sub), b.endswith(sub))
    print(" ", b.split(), b.split(b","), b.split(b",", 1), b.rsplit(b"A", 1), b.splitlines())
    print(" ", b.strip(), b.lstrip(b" a"), b.rstrip(b"\t "), b.partition(b"A"), b.rpartition(b","))
    print(" ", b.replace(b"a", b"XY"), b.replace(b"", b"."), b.lower(), b.upper(), b.center(12))
    print(" ", b.isspace(), b.isalpha(), b.isdigit(), b.isupper(), b.islower())
    print(" ", b.decode() if b != b"\x00\xff\x80" else None)
print(b"-".join([b"a", b"b"]), b"".join([]), b", ".join((b"x", bytearray(b"y"), memoryview(b"z"))))
print(bytes.fromhex("01 ff"), bytes.fromhex(""), bytes.fromhex(" 0a0B  cC "), b"".hex(), b"\x01\xff".hex())
for bad in ["1", "0g", "0 1", "zz", "123"]:
    try:
        bytes.fromhex(bad)
    except ValueError:
        print("ValueError", repr(bad))
for bad in [lambda: b"abc".find("a"), lambda: b"abc".split("b"), lambda: b"a".join(["b"]), lambda: b"ab" + "c"]:
    try:
        bad()
    except TypeError:
        print("TypeError")
print(b"abc".index(b"c"), b"abcabc".rindex(b"a"), b"abc".find(b"b", 1, 2), b"a%sb%dc" % (b"X", 5))
try:
    b"abc".index(b"d")
except ValueError:
    print("ValueError")
print(b"abc" == bytearray(b"abc"), bytearray(b"abc") == b"abc", b"abc" == memoryview(b"abc"), b"ab" < bytearray(b"b"))
