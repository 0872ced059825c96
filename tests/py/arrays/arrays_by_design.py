# Where arrays deliberately differ from CPython, so the expected output is
# checked in: extended slices are not supported, struct reports size problems
# as RuntimeError and bad values as ValueError/OverflowError (there is no
# struct.error), "=" is not a byte order, a native long is 4 bytes as on the
# board, a byte out of range is an OverflowError, and comparing float arrays
# is not supported.
import struct
from array import array

def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__, e)

attempt("step slice", lambda: array("i", [1, 2, 3])[::2])
def shorten_view():
    view = memoryview(bytearray(b"abc"))
    view[0:2] = b"Q"

attempt("view length", shorten_view)
attempt("uneven cast", lambda: memoryview(b"abcdef").cast("I"))
attempt("unpack size", lambda: struct.unpack("i", b"abc"))
attempt("pack_into space", lambda: struct.pack_into("<i", bytearray(3), 0, 1))
attempt("unpack_from space", lambda: struct.unpack_from("<i", b"abcdef", 4))
attempt("bad order", lambda: struct.calcsize("=i"))
attempt("native long", lambda: (struct.calcsize("l"), struct.calcsize("@L")))
attempt("half float", lambda: struct.pack("e", 1.0))
attempt("value count", lambda: struct.pack("<hh", 1))
attempt("overflow", lambda: struct.pack("B", 256))
attempt("bytearray item", lambda: bytearray([256]))
attempt("bytearray in", lambda: 1 in bytearray(b"\x01"))
attempt("float compare", lambda: array("f", [1.0]) == array("f", [1.0]))
