# Printed forms of str and bytes: str, repr and the choice of quotes (CPython
# is the oracle for these characters).
texts = [
    "", "plain", "it's", 'say "hi"', "both ' and \"", "back\\slash", "tab\tnew\nret\r", "\x00\x01\x1f\x7f",
    "\x80\x9f\xa0\xad", "é€ü", "\u2000\u200b\u200f\u2028\u2029", "\uffff\U0001ffff", "😀 ok", "\u2010", "\xa1\xff",
]
for t in texts:
    print(repr(t), len(repr(t)), str(t) == t)
    print([t], (t,), {t: t})

blobs = [b"", b"plain", b"it's", b'say "hi"', b"both ' and \"", b"\x00\xff'", b"\x7f\x80\t\n\r\\", bytes(range(0, 256, 7))]
for b in blobs:
    print(repr(b), str(b), [b])
print("%r %s" % ("x'y", "x'y"), "{!r}".format("é\n"))
