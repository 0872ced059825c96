# Sizes computed from user input that do not fit the machine word: repeats
# whose item count fits but whose byte count or header does not, and struct
# formats with huge counts. Each is a MemoryError or an OverflowError (or
# the format's own error), at once and without writing past a buffer; a
# huge pad count costs no loop of its own. CPython's errors differ (it has
# 64-bit sizes and struct.error), so the answers are checked in.
import struct


def attempt(name, f):
    try:
        r = f()
        print(name, "ok", len(r) if hasattr(r, "__len__") else r)
    except Exception as e:
        print(name, type(e).__name__)


for n in (2**28 + 1, 2**29, 2**30 - 1, 2**30, 2**31 - 1, 2**62, 2**64):
    attempt("tuple * %d" % n, lambda: (1,) * n)
    attempt("pair * %d" % n, lambda: (1, 2) * n)
    attempt("list * %d" % n, lambda: [1] * n)
    attempt("str * %d" % n, lambda: "ab" * n)
    attempt("bytes * %d" % n, lambda: b"ab" * n)
attempt("small repeat", lambda: (1, 2) * 3)

for fmt in ("1500000000s", "4294967296s", "99999999999999999999s", "1500000000s1500000000s",
            "2000000000x", "3000000000x", "1073741824i", "536870912q", "@b1073741823i", "1000000000x"):
    attempt("calcsize " + fmt, lambda: struct.calcsize(fmt))
    attempt("pack " + fmt, lambda: struct.pack(fmt, *([b"x"] * fmt.count("s"))))
    attempt("unpack " + fmt, lambda: struct.unpack(fmt, b"x"))
    attempt("pack_into " + fmt, lambda: struct.pack_into(fmt, bytearray(4), 0))
    attempt("unpack_from " + fmt, lambda: struct.unpack_from(fmt, b"xxxx", 0))
attempt("pads", lambda: struct.pack("3x2s2x", b"ab"))
attempt("aligned", lambda: struct.calcsize("@bi3hq"))
