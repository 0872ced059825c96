# The bytes msgpack writes and the errors it raises, by design: integers take
# the signed forms, floats go out in 32 bits, only small integers have an
# encoding, hooks must be functions, and bad or hostile input ends in the
# module's exceptions. (python3-msgpack, the oracle of msgpack_oracle.py,
# writes some of these differently and raises its own errors.)
import io
import msgpack
from msgpack import ExtType


def packed(value, **kw):
    s = io.BytesIO()
    msgpack.pack(value, s, **kw)
    return s.getvalue().hex()


def unpacked(hex_text, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hex_text)), **kw)


def outcome(f, *args, **kw):
    try:
        return repr(f(*args, **kw))
    except Exception as e:
        return type(e).__name__


print("-- encodings")
for value, expected in [
    (-32, "d0e0"), (-31, "e1"), (0, "00"), (127, "7f"), (128, "d10080"), (-128, "d080"), (-129, "d1ff7f"),
    (32767, "d17fff"), (32768, "d200008000"), (-32769, "d2ffff7fff"), (2**30 - 1, "d23fffffff"),
    (-2**30, "d2c0000000"), ("", "a0"), ("x" * 31, "bf" + "78" * 31), ("x" * 32, "d920" + "78" * 32),
    ("é", "a2c3a9"), (ExtType(5, b""), "c70005"), (ExtType(5, b"a"), "d40561"), (ExtType(5, b"ab"), "d5056162"),
    (ExtType(5, b"abc"), "c70305616263"), (ExtType(5, b"abcd"), "d60561626364"), (ExtType(127, bytes(8)), "d77f" + "00" * 8),
    (ExtType(0, bytes(16)), "d800" + "00" * 16), (ExtType(1, bytes(17)), "c71101" + "00" * 17),
    ({}, "80"), ([1, [2]], "92019102"), ((1, 2), "920102"), ([], "90"), (None, "c0"), (False, "c2"),
    (True, "c3"), (1.5, "ca3fc00000"), (b"", "c400"), (bytearray(b"\x01\x02"), "c4020102"),
    (memoryview(b"ab"), "c4026162"), (b"x" * 256, "c50100" + "78" * 256),
]:
    got = packed(value)
    print(repr(value)[:24], got == expected or got)
print("16 items:", packed(list(range(16)))[:6], "16 pairs:", packed({i: 0 for i in range(16)})[:6])
print("int object that fits:", packed(-(2**30)), packed(2**40 - 2**40 + 5))

print("-- what has no encoding")
print(outcome(packed, 2**40))
print("default:", bytes.fromhex(packed(2**40, default=lambda n: str(n))))
print(outcome(packed, {1, 2}))
print(outcome(packed, 2**40, default=str))  # a type is not a function
print(outcome(packed, 2**40, default=5))
print("default only for the value itself:", outcome(packed, [2**40], default=lambda n: [2**41]))
class Thing:
    def as_data(self, obj):
        return "thing"
print("bound method:", bytes.fromhex(packed(Thing(), default=Thing().as_data)))
def outer():
    tag = "closure"
    return lambda obj: tag
print("closure:", bytes.fromhex(packed(object(), default=outer())))
print(outcome(packed, ExtType(1, 5)))
recursive = [1]
recursive.append(recursive)
print("a list inside itself:", outcome(packed, recursive))
shrinks = [object(), 1, 2]
print("a list the default empties:", outcome(packed, shrinks, default=lambda o: shrinks.clear()))
table = {"a": object(), "b": 1}
print("a dict the default fills:", outcome(packed, table, default=lambda o: table.update({"c": 3, "d": 4})))

print("-- decoding")
print(unpacked("920102"), unpacked("920102", use_list=False), unpacked("91920102", use_list=False))
print(unpacked("d4ff00"), unpacked("d4ff00").code, unpacked("c7000a"))
print(unpacked("d5056162", ext_hook=lambda code, data: (code, data)))
print(unpacked("cb3fb999999999999a"), unpacked("ca3dcccccd") == unpacked("cb3fb999999999999a"))
print(unpacked("ca7fc00000"), unpacked("ca7f800000"), unpacked("caff800000"))
print(unpacked("cc80"), unpacked("cdffff"), unpacked("ceffffffff"), unpacked("cfffffffffffffffff"))
print(unpacked("d080"), unpacked("d18000"), unpacked("d280000000"), unpacked("d38000000000000000"))
print(unpacked("d3000000003fffffff"), type(unpacked("d3000000003fffffff")).__name__)
print(repr(unpacked("d90568656c6c6f")), repr(unpacked("da000161")), repr(unpacked("db0000000161")))
print(unpacked("c50003616263"), unpacked("c600000001ff"), unpacked("c8000105ff"), unpacked("c900000001057a"))
print(unpacked("dc0002c2c3"), unpacked("dd00000001c0"), unpacked("de00010101"), unpacked("df000000020102 0304".replace(" ", "")))
print("later key wins:", unpacked("82010201 03"))
print("interned:", unpacked("a3616263") is "abc")
# Texts met again come back equal whatever else came between (the decoder
# remembers recent ones): interned names, non-ASCII and 32 bytes included.
words = ["k%d" % i for i in range(300)] + ["print", "id", "é😀", "x" * 32, "y" * 33]
sequence = [words[i * 7 % len(words)] for i in range(3000)]
print("repeated texts:", unpacked(packed(sequence)) == sequence, unpacked(packed({w: w for w in words})) == {w: w for w in words})
print("one value only:", outcome(lambda: (lambda s: (msgpack.unpack(s), s.read()))(io.BytesIO(b"\x01\x02\x03"))))

print("-- bad input")
for hex_text in ["c1", "", "92", "9201", "d9", "d905", "d90568", "c4", "c40561", "cd01", "cf0000", "c7", "c70101",
                 "d4", "dc00", "df0000", "81", "8101", "a2ff00", "a3e282", "d902c328", "81910101", "8180c0",
                 "c0ff"]:
    print(repr(hex_text), outcome(unpacked, hex_text))
print("deep nesting:", outcome(unpacked, "91" * 5000 + "c0"))
print("a map claiming billions of pairs:", outcome(unpacked, "df2aaaaaab"))
print("an array claiming billions:", outcome(unpacked, "ddffffffff01"), outcome(unpacked, "ddffffffff", use_list=False))
print("a string claiming 4 GB:", outcome(unpacked, "dbffffffff61"), outcome(unpacked, "db7fffffff61"))
print("bytes claiming 4 GB:", outcome(unpacked, "c6ffffffff61"), outcome(unpacked, "c9fffffffe0161"))
print("ext_hook errors pass through:", outcome(unpacked, "d40100", ext_hook=lambda c, d: 1 / 0))
print(outcome(unpacked, "c0", ext_hook=len))
print(outcome(unpacked, "c0", ext_hook="f"))

print("-- streams")
print(outcome(msgpack.pack, 1, 5), outcome(msgpack.unpack, 5), outcome(msgpack.unpack, io.StringIO("")))
print(outcome(msgpack.pack, 1, io.BytesIO(b"ab")), outcome(msgpack.pack, 1))
s = io.BytesIO()
for v in [1, "two", [3.0], {"four": None}, ExtType(5, b"6")]:
    msgpack.pack(v, s)
s.seek(0)
print([msgpack.unpack(s) for _ in range(5)], outcome(msgpack.unpack, s))
s.close()
print("closed:", outcome(msgpack.pack, 1, s), outcome(msgpack.unpack, s))


# Where the stream is left: just past the value, or where the failure was
# found (a hook finds it just past its own value).
def position(hex_text, **kw):
    s = io.BytesIO(bytes.fromhex(hex_text))
    if kw.pop("reading_hook", False):
        kw["ext_hook"] = lambda code, data: (data, s.read(1), s.tell())
    return outcome(msgpack.unpack, s, **kw), s.tell()


long_list = "dc0028" + "b4" + "78" * 20 + "a0" * 39
for hex_text, kw in [
    ("010203", {}), ("92a3616263c3ff", {}), (long_list + "07", {}), ("d90568", {}), ("9201c105", {}), ("9201", {}),
    ("92d4010005", {"ext_hook": lambda c, d: 1 / 0}), ("92d405610708", {"reading_hook": True}),
    ("dc0028" + "a0" * 39 + "c1" + "c0" * 200, {}),
]:
    print(hex_text[:16], position(hex_text, **kw))

print("-- ExtType")
e = ExtType(1, b"x")
print(e, e.code, e.data, e == ExtType(1, b"x"), e == ExtType(2, b"x"), e == (1, b"x"))
print("hashed by value:", len({ExtType(1, b"x"), ExtType(1, b"x"), ExtType(2, b"x")}), outcome(hash, ExtType(1, [1])))
e.code = 127
e.data = [1]
print(e)
print(outcome(ExtType, 128, b""), outcome(ExtType, -1, b""), outcome(ExtType, code=3, data=b"k"))
print(outcome(setattr, e, "code", 128), outcome(setattr, e, "code", -1), outcome(setattr, e, "other", 1))
print(outcome(ExtType, "1", b""), outcome(ExtType, 1))
