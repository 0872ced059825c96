# struct: every format character and byte order packs and unpacks as
# CPython's struct does (CPython is the oracle). Float codes use values that
# single precision holds exactly.
import struct

INTS = [
    ("b", [-128, -1, 0, 1, 127]),
    ("B", [0, 1, 200, 255]),
    ("h", [-32768, -1, 0, 300, 32767]),
    ("H", [0, 1, 40000, 65535]),
    ("i", [-2147483648, -1, 0, 1, 2147483647]),
    ("I", [0, 1, 2147483648, 4294967295]),
    ("l", [-2147483648, 0, 2147483647]),
    ("L", [0, 4294967295]),
    ("q", [-9223372036854775808, -1, 0, 1 << 40, 9223372036854775807]),
    ("Q", [0, 1 << 63, 18446744073709551615]),
]
FLOATS = [("f", [0.0, -1.5, 0.25, 1024.0]), ("d", [0.0, -2.5, 0.125, 65536.0]), ("e", [0.0, 1.0, -2.0, 0.5, 65504.0])]

for order in ("<", ">", "!", "@", ""):
    for code, values in INTS + FLOATS:
        fmt = order + code
        if code in "lL" and order in ("@", ""):
            continue  # native long is 4 bytes on the board, 8 on a 64-bit host
        for v in values:
            packed = struct.pack(fmt, v)
            print(fmt, v, packed.hex(), struct.unpack(fmt, packed), struct.calcsize(fmt))

# Counts, pad bytes, strings and native alignment.
for fmt in ("<hi", "hi", ">bhiq", "@bq", "3s", "<2h3B", "x", "<xbx", "5sx2h", "bxh"):
    print(fmt, struct.calcsize(fmt))
print(struct.pack("3s", b"a"), struct.pack("<2h3B", 1, -2, 3, 4, 5), struct.pack("5sx2h", b"hello", 7, 8))
print(struct.unpack("<2h3B", struct.pack("<2h3B", 1, -2, 3, 4, 5)))
print(struct.unpack("5sx2h", struct.pack("5sx2h", b"hello world", 7, 8)))

# pack_into / unpack_from with offsets, also negative ones.
buf = bytearray(12)
struct.pack_into("<hi", buf, 2, -5, 123456)
print(buf.hex(), struct.unpack_from("<hi", buf, 2), struct.unpack_from("<i", buf, -8))
print(struct.unpack_from("<h", buffer=buf, offset=2))

# Values out of range raise; CPython says struct.error, ours ValueError-like
# exceptions: only the fact that something is raised is compared.
for fmt, v in (("b", 128), ("B", -1), ("h", 40000), ("H", -1), ("Q", -1)):
    try:
        struct.pack(fmt, v)
        print(fmt, v, "packed")
    except Exception:
        print(fmt, v, "raised")
