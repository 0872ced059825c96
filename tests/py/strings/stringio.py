# io.StringIO and io.BytesIO (CPython is the oracle).
import io

f = io.StringIO()
print(f.write("hello\n"), f.write("wörld\n") > 0, repr(f.getvalue()))
print(f.seek(0), repr(f.read(1)), repr(f.read(2)), repr(f.readline()), repr(f.readline()), repr(f.readline()))
print(f.seek(0), list(f), f.seek(0), [line for line in f])

# A stream over a str reads it in place; the first write copies it first.
f = io.StringIO("abc")
print(repr(f.read()), f.seek(0), f.write("X"), repr(f.getvalue()), repr(f.read()))
text = "line one\nline two\nlast"
f = io.StringIO(text)
print(f.getvalue() == text, f.readline(), f.readline(5), repr(f.readline()), repr(f.read()), repr(f.readline()))

b = io.BytesIO(b"\x00\x01\x02\x03")
print(b.read(2), b.tell(), b.read(), b.read(), b.seek(1), b.read(1), b.seek(-1, 2), b.read())
print(b.seek(0), b.write(b"AB"), b.getvalue(), b.seek(6), b.write(b"Z"), b.getvalue())
print(b.seek(-2, 1), b.tell(), b.seek(-100, 1), b.tell(), b.seek(2, 0), b.seek(1, 1), b.seek(0, 2))
b = io.BytesIO(b"a\nbb\n\nccc")
print(b.readlines() if hasattr(b, "readlines") else [l for l in b])
b = io.BytesIO(b"rw")
print(b.read(10), b.read(0), io.BytesIO().getvalue(), io.BytesIO(b"x").getvalue(), io.StringIO("é").read(1))

with io.StringIO("ctx") as s:
    print(s.read())
for op in [lambda: s.read(), lambda: s.write("x"), lambda: s.getvalue(), lambda: s.seek(0), lambda: s.tell()]:
    try:
        op()
    except ValueError:
        print("ValueError")
s.close()  # closing twice is allowed
try:
    io.BytesIO().seek(-1)
except (OSError, ValueError):
    print("seek error")

# Many small writes and reads.
f = io.StringIO()
for i in range(500):
    f.write("%d," % i)
print(len(f.getvalue()), f.getvalue()[-8:], f.seek(0), f.read(10))
