# json by design: the reader is lenient where CPython's is strict (commas and
# colons optional, brackets not matched by kind, any scalar as a key), holds
# one character of look-ahead when reading a stream, reads other objects
# through readinto in 64-byte chunks, and fails with its own exceptions.
# (Strict JSON in both directions is checked against CPython by
# json_oracle.py.)
import io
import json
import sys


def outcome(f, *args, **kw):
    try:
        return repr(f(*args, **kw))
    except Exception as e:
        return type(e).__name__ + (" %s" % e.args[0] if isinstance(e, OSError) and e.args else "")


print("-- lenient")
for text in ["[1 2 3]", '{"a" 1}', "[1, 2}", "{1: 2}", '{null: 1, true: 2, 1.5: "x"}', " 7 ", "[,,1,,]",
             '"raw\ttab"', "[-0, 1e5, 1E-2, 2.5e+3]", '"\\u00e9\\/\\"\\\\\\b\\f\\n\\r\\t\\q"', '["\\ud83d\\ude00"]', '"\\u0000"', b"[1]",
             bytearray(b'{"k": [true, false, null]}'), "123456789012345678901234567890", "-5"]:
    print(repr(text), outcome(json.loads, text))

# A lone surrogate is kept as its three bytes (shown encoded: they are not
# UTF-8 a terminal can show).
for text in ['"\\ud83d"', '"\\udc00\\ud83d\\ude00\\ud800"', '"\\ud83d\\n"', '"\\ud83dx"']:
    print(repr(text), json.loads(text).encode())

# Texts met again come back equal whatever else came between (the reader
# remembers recent ones), escaped or not.
words = ["k%d" % i for i in range(300)] + ["print", "\\u00e9", "\\ud83d\\ude00", "x" * 32, "y" * 33]
text = "[" + ",".join('"%s"' % words[i * 7 % len(words)] for i in range(3000)) + "]"
expected = [json.loads('"%s"' % words[i * 7 % len(words)]) for i in range(3000)]
print("repeated texts:", json.loads(text) == expected, json.loads(text.replace("\\u00e9", "é")) == expected)

print("-- refused")
for text in ["", "[1", "1 2", "]", "}", "{[1]: 2}", '{"a": 1, {}}', "tru", "nul", "falsy", "+1", ".5", "-",
             "1.2.3", "1e", '"abc', '"\\', '"\\u12"', '"\\u00zz"', '"\\u"', "@", "[1] x", '"\xff"', b'"\xff"',
             b'"\xc3"', "{1 2 3}", "\x00"]:
    print(repr(text), outcome(json.loads, text))
print(outcome(json.loads, 5), outcome(json.loads, None))

print("-- load from a stream")
s = io.StringIO("1 2")
print(json.load(s), repr(s.read()))
s = io.StringIO('[1, {"a": 2}]tail')
print(json.load(s), repr(s.read()))
s = io.BytesIO(b'"one" "two"')
print(json.load(s), json.load(s), outcome(json.load, s))
print(outcome(json.load, io.StringIO("")))
print(outcome(json.load, 5))


class Chunks:
    """An object without the stream protocol, read through readinto."""

    def __init__(self, data, sizes=None):
        self.data = data
        self.sizes = sizes
        self.buffers = []

    def readinto(self, buf):
        self.buffers.append(buf)
        n = min(len(buf), len(self.data))
        if self.sizes:
            n = min(n, self.sizes.pop(0))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


text = b'{"long": "' + b"x" * 200 + b'", "list": [1, 2, 3]}'
c = Chunks(text, sizes=[1, 5, 64, 3])
value = json.load(c)
print(len(value["long"]), value["list"], "chunk sizes", [len(b) for b in c.buffers][:3], "calls", len(c.buffers))
kept = c.buffers[0]
kept[0] = 0x41  # the buffer the reader lent out may be kept and written: it is an ordinary bytearray
print(type(kept).__name__, len(kept))


class NoData:
    def readinto(self, buf):
        return None


class Liar:
    def __init__(self, n):
        self.n = n

    def readinto(self, buf):
        return self.n


class Shrinker:
    def readinto(self, buf):
        buf[:] = b"7"
        return 5


print("readinto gives None:", outcome(json.load, NoData()))
print("readinto claims too much:", outcome(json.load, Liar(65)), outcome(json.load, Liar(-1)))
print("readinto shrinks its buffer:", outcome(json.load, Shrinker()))
print("readinto gives zero:", outcome(json.load, Liar(0)))
print("no readinto:", outcome(json.load, object()))

print("-- deep")
depth = 0
v = json.loads("[" * 3000 + "]" * 3000)
while v:
    v = v[0]
    depth += 1
print("depth", depth)

print("-- dumps")
print(json.dumps({"a": [1, 2]}), json.dumps({"a": [1, 2]}, separators=(",", ":")))
print(json.dumps({1: 2, None: 3, True: 4}), json.dumps([None, True, False, "é\n\"\\"]), json.dumps((1, 2)))
print(json.dumps("\x00\x1f\x7f"), json.dumps(2**70), json.dumps(-0.5))
print(json.dumps([], separators=["; ", " = "]), json.dumps({"k": {}}, separators=("", "")))
print(outcome(json.dumps, {1, 2}), outcome(json.dumps, b"x"), outcome(json.dumps, object()))
print(outcome(json.dumps, [], separators=(",",)), outcome(json.dumps, [], separators=(1, 2)))
print(outcome(json.dumps, [], separators=","))
s = io.StringIO()
json.dump({"k": [1, "v"]}, s)
json.dump(None, s, separators=(",", ":"))
print(s.getvalue())
print(outcome(json.dump, 1, 5), outcome(json.dump, 1, io.StringIO(), separators=3))
s = io.StringIO()
print(outcome(json.dump, [1, 2, {3}], s), repr(s.getvalue()))

print("-- a json.py on the path comes first")
sys.path.insert(0, "_shadow")
sys.modules.pop("json", None)
import json as shadowed
print(shadowed.__name__, shadowed.WHO)
