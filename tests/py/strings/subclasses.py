# Python subclasses of str and bytes, and bytearray and memoryview through the
# shared methods (CPython is the oracle).
class S(str):
    def shout(self):
        return self.upper() + "!"
s = S("abc")
print(s, repr(s), len(s), s.shout(), s + "d", s[1], s.find("c"), "b" in s, s == "abc", hash(s) == hash("abc"))
print({s: 1}["abc"], "x".join([s, s]), "%s" % s, "{}".format(s), str(s), s.split("b"), isinstance(s, str))
class B(bytes):
    pass
b = B(b"xyz")
print(b, len(b), b[0], b.upper(), b + b"!", b == b"xyz")
ba = bytearray(b"hello world")
print(ba.upper(), ba.split(), ba.find(b"o"), ba.replace(b"o", b"0"), ba.hex(), bytearray.fromhex("0a0b"), ba.decode())
print(ba.strip(b"hd"), ba.startswith(b"he"), ba.partition(b" "), ba.count(b"l"), b" ".join([ba, b"x"]), ba.center(15))
mv = memoryview(b"abc")
print(mv.hex(), bytes(mv), str(b"xyz", "utf-8"), str(bytearray(b"ab"), "utf-8"), str(memoryview(b"q"), "utf8"))
