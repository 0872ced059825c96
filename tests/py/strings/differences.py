# Where str and bytes deliberately differ from CPython (so the expected
# output is checked in): text is handled by bytes except for indexing, so
# padding counts bytes, case and character classes are ASCII only, only
# LF and CR end lines, extended slices and rsplit(None, n) are not
# supported, and the encoding argument is not examined.


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)


# center pads by byte length and puts the smaller half on the left.
print(repr("héllo".center(8)), repr("ab".center(5)), repr("abc".center(2)), repr("€".center(5)))
# Widths of % and format count bytes too.
print(repr("%5s|" % "€"), repr("{:>5}".format("€")), repr("{:^6}".format("é")))
# Extended slices.
attempt(lambda: "abc"[::2])
attempt(lambda: "abc"[::-1])
attempt(lambda: b"abc"[::2])
attempt(lambda: "abc"[0:2:1])
# rsplit from the right on white space.
attempt(lambda: "a b c".rsplit(None, 1))
attempt(lambda: "a b c".rsplit(None, -1))
# ASCII-only case and classes.
print("ÉCOLE".lower(), "école".upper(), "é".isalpha(), "\u0663".isdigit(), "\u2000".isspace(), "É".isupper())
print("a\u2000b".split(), "a\xa0b".strip("\xa0"), "\u3000x".strip())
# Lines end only at LF, CR and CR LF.
print("a\x0bb\x0cc\x1cd\u2028e".splitlines())
# Start positions beyond the end are clamped.
print("abc".find("", 5), "abc".startswith("", 5), "abc".count("", 5))
# Characters outside the escaped ranges are written raw by repr.
print(repr("\u0378\ufeff\U000e0001"))
# The encoding is not examined: text is always UTF-8.
attempt(lambda: str(b"abc", "latin-1"))
attempt(lambda: b"\xe9".decode("latin-1"))
attempt(lambda: "é".encode("ascii"))
# Stream positions and write counts of a StringIO are in bytes, and an
# integer argument gives the initial capacity.
import io

f = io.StringIO()
print(f.write("héllo"), f.tell(), f.seek(1), repr(f.read()))
print(repr(io.StringIO(10).getvalue()), io.BytesIO(4).getvalue())
# A result too long for the address space is a MemoryError, not a wrapped
# size (CPython on a 64-bit host would build the 4 GB string).
attempt(lambda: ("x" * 65536).join([""] * 65537))
attempt(lambda: len(("x" * 65536).join([""] * 3)))
