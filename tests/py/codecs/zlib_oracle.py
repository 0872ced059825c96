# driver: CPython's zlib and gzip compress what quorrel's zlib.decompress inflates
"""zlib.decompress against data compressed by CPython's zlib and gzip.

Seeded data of several kinds (empty, one byte, incompressible, text, long
runs, more than the 32 KB window) compressed at every level, every window
size of the zlib (9..15), raw (-9..-15) and gzip (25..31) forms, every
strategy, with flushes inside the stream, and by the gzip module with and
without a file name. quorrel inflates each with the matching wbits (and the
other values that select the same wrapper) and writes what it got, which
must equal the original bytes.

Bad input must raise ValueError with a negative status: -3 for a bad
header, block or checksum, -5 for input that ends inside the stream. Cases:
every checksum and length field corrupted, truncation at many points,
wrong wrappers, header fields zlib refuses, hand-made gzip headers with
extra field, comment and header CRC, and random bytes.
"""

import gzip
import random
import struct
import sys
import zlib

from _driver import Failures, quorrel_path, run_quorrel

QUORREL_SIDE = r"""
import gc
import zlib
from cases import CASES
results = []
for i, (size, wbits, extra) in enumerate(CASES):
    # Each case starts from an unfragmented heap, as a program's first
    # decompression would.
    gc.collect()
    data = open("in%d" % i, "rb").read(size)
    try:
        out = zlib.decompress(data, wbits, *extra)
        open("out%d" % i, "wb").write(out)
        results.append(type(out).__name__)
    except ValueError as e:
        results.append("ValueError %r" % (e.args,))
    except Exception as e:
        results.append(type(e).__name__)
    data = out = None
open("results.txt", "w").write("\n".join(results) + "\n")
"""

DATA_ERROR = "ValueError (-3,)"
TRUNCATED = "ValueError (-5,)"


def sample_data(rng):
    words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(1, 9))) for _ in range(300)]
    text = b" ".join(rng.choice(words) for _ in range(4000))[:20000]
    runs = b"".join(bytes([rng.randrange(256)]) * rng.randint(1, 600) for _ in range(100))
    far = rng.randbytes(8000)
    return {
        "empty": b"",
        "one byte": b"\x7f",
        "random": rng.randbytes(3000),
        "text": text,
        "runs": runs,
        "beyond the window": far + rng.randbytes(30000) + far + text[:20000] + far,
    }


def compress(data, level=6, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY, flushes=0):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    out = []
    step = max(1, len(data) // (flushes + 1))
    for i in range(flushes):
        out.append(c.compress(data[i * step:(i + 1) * step]))
        out.append(c.flush(zlib.Z_SYNC_FLUSH if i % 2 else zlib.Z_FULL_FLUSH))
    out.append(c.compress(data[flushes * step:]))
    out.append(c.flush())
    return b"".join(out)


def good_cases(rng):
    """(label, compressed, wbits for quorrel, extra arguments, original)"""
    cases = []
    for kind, data in sample_data(rng).items():
        for level in range(10):
            cases.append(("%s, zlib level %d" % (kind, level), compress(data, level), 0, (), data))
        for wbits in range(9, 16):
            z = compress(data, 9, wbits)
            cases.append(("%s, zlib window %d" % (kind, wbits), z, wbits, (), data))
            cases.append(("%s, raw window %d" % (kind, wbits), compress(data, 6, -wbits), -wbits, (), data))
            cases.append(("%s, gzip window %d" % (kind, wbits), compress(data, 1, 16 + wbits), 16 + wbits, (), data))
        for strategy in (zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
            cases.append(("%s, strategy %d" % (kind, strategy), compress(data, 6, 15, strategy), 15, (0,), data))
        cases.append(("%s, flushed" % kind, compress(data, 6, -15, flushes=5), -9, (), data))
        cases.append(("%s, gzip module" % kind, gzip.compress(data, mtime=0), 31, (), data))
        named = gzip_named(data)
        cases.append(("%s, gzip with a name" % kind, named, 16, (1 << 20,), data))
        cases.append(("%s, trailing bytes" % kind, compress(data) + b"more", 15, (), data))
    return cases


def gzip_named(data):
    import io
    out = io.BytesIO()
    with gzip.GzipFile(filename="a name.txt", mode="wb", fileobj=out, mtime=12345) as f:
        f.write(data)
    return out.getvalue()


def gzip_by_hand(body_data, flags, extra=b"", name=b"", comment=b"", header_crc=None):
    header = b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 0) + b"\x00\xff"
    if flags & 4:
        header += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        header += name + b"\x00"
    if flags & 16:
        header += comment + b"\x00"
    if flags & 2:
        crc = zlib.crc32(header) & 0xFFFF if header_crc is None else header_crc
        header += struct.pack("<H", crc)
    return header + compress(body_data, 6, -15) + struct.pack("<II", zlib.crc32(body_data), len(body_data))


def hand_made_cases(rng):
    data = rng.randbytes(500) * 3
    good = [
        ("gzip with an extra field", gzip_by_hand(data, 4, extra=rng.randbytes(300)), 31, data),
        ("gzip with a comment", gzip_by_hand(data, 16, comment=b"a comment"), 31, data),
        ("gzip with a header CRC", gzip_by_hand(data, 2 | 4 | 8 | 16, b"xy", b"n", b"c"), 31, data),
        ("gzip with an empty name", gzip_by_hand(data, 8), 31, data),
    ]
    bad = [
        ("gzip with a wrong header CRC", gzip_by_hand(data, 2, header_crc=1), 31, DATA_ERROR),
        ("gzip with reserved flags", gzip_by_hand(data, 0x20), 31, DATA_ERROR),
        ("gzip header cut in the extra field", gzip_by_hand(data, 4, extra=bytes(300))[:100], 31, TRUNCATED),
        ("gzip header cut in the name", gzip_by_hand(data, 8, name=b"abcdef")[:13], 31, TRUNCATED),
        ("gzip header cut in the header CRC", gzip_by_hand(data, 2)[:11], 31, TRUNCATED),
    ]
    return good, bad


def zlib_header(cmf, flags):
    """CMF and FLG with the check bits that make the pair a multiple of 31."""
    flg = flags & 0xE0
    flg |= 31 - (cmf * 256 + flg) % 31 if (cmf * 256 + flg) % 31 else 0
    return bytes([cmf, flg])


def bits(*fields):
    """Bytes from (value, width) fields packed from the least significant bit;
    a negative width writes a Huffman code, most significant bit first."""
    acc = n = 0
    for value, width in fields:
        if width < 0:
            value = int("{:0{}b}".format(value, -width)[::-1], 2)
            width = -width
        acc |= value << n
        n += width
    return acc.to_bytes((n + 7) // 8, "little")


def bad_cases(rng):
    """(label, input, wbits, expected result)"""
    data = rng.randbytes(2000) + b"abc" * 3000
    z = compress(data)
    g = gzip.compress(data, mtime=0)
    raw = compress(data, 6, -15)
    cases = []
    for i in range(1, 5):
        flipped = bytearray(z)
        flipped[-i] ^= 0x40
        cases.append(("zlib checksum byte %d" % i, bytes(flipped), 15, DATA_ERROR))
    for i in range(1, 9):
        flipped = bytearray(g)
        flipped[-i] ^= 0x01
        cases.append(("gzip %s byte %d" % ("length" if i <= 4 else "CRC", i), bytes(flipped), 31, DATA_ERROR))
    for cut in [0, 1, 2, 3, 10, len(z) // 2, len(z) - 5, len(z) - 4, len(z) - 1]:
        cases.append(("zlib cut at %d" % cut, z[:cut], 15, TRUNCATED))
    for cut in [0, 5, 9, 10, 11, len(g) // 2, len(g) - 8, len(g) - 1]:
        cases.append(("gzip cut at %d" % cut, g[:cut], 31, TRUNCATED))
    for cut in [0, 1, len(raw) // 3, len(raw) - 1]:
        cases.append(("raw cut at %d" % cut, raw[:cut], -15, TRUNCATED))
    cases += [
        ("zlib read as gzip", z, 31, DATA_ERROR),
        ("gzip read as zlib", g, 15, DATA_ERROR),
        ("header check", b"\x78\x9d" + z[2:], 15, DATA_ERROR),
        ("method 7", zlib_header(0x77, 0x80) + z[2:], 15, DATA_ERROR),
        ("window of 64 KB", zlib_header(0x88, 0x80) + z[2:], 15, DATA_ERROR),
        ("preset dictionary", zlib_header(0x78, 0xA0) + b"\x00\x00\x00\x01" + z[2:], 15, DATA_ERROR),
        ("gzip method 9", b"\x1f\x8b\x09" + g[3:], 31, DATA_ERROR),
        ("gzip magic", b"\x1f\x8c" + g[2:], 31, DATA_ERROR),
        ("block type 3", b"\x07" + b"\x00" * 20, -15, DATA_ERROR),
        ("stored length check", b"\x01\x05\x00\xfa\xfe" + b"x" * 5, -15, DATA_ERROR),
        ("stored block cut", b"\x01\x05\x00\xfa\xff" + b"x" * 3, -15, TRUNCATED),
        # Fixed codes: a match (length 3, code 257) before any output.
        ("distance too far back", bits((1, 1), (1, 2), (1, -7), (0, -5), (0, 16)), -15, DATA_ERROR),
        ("literal code 286", bits((1, 1), (1, 2), (0b11000110, -8), (0, 16)), -15, DATA_ERROR),
        ("distance code 30", bits((1, 1), (1, 2), (1, -7), (30, -5), (0, 16)), -15, DATA_ERROR),
        # A dynamic block whose code-length code has no codes: refused, with a
        # status the two decoders need not agree on.
        ("empty code-length code", bits((1, 1), (2, 2), (0, 5), (0, 5), (0, 4), (0, 12), (0, 16)), -15, None),
    ]
    for i in range(40):
        garbage = rng.randbytes(rng.randint(1, 200))
        cases.append(("random bytes %d" % i, garbage, rng.choice([15, -15, 31]), None))
    return cases


def main():
    quorrel = quorrel_path()
    failures = Failures()
    rng = random.Random(1950)
    good = good_cases(rng)
    hand_good, hand_bad = hand_made_cases(rng)
    good += [(label, blob, wbits, (), data) for label, blob, wbits, data in hand_good]
    bad = bad_cases(rng) + hand_bad
    # Each run inflates a batch, so that the board's RAM is never short.
    batches = []
    batch = []
    for case in [("good",) + c for c in good] + [("bad",) + c for c in bad]:
        batch.append(case)
        if sum(len(c[2]) for c in batch) > 300000:
            batches.append(batch)
            batch = []
    batches.append(batch)
    for batch in batches:
        files = {"in%d" % i: c[2] for i, c in enumerate(batch)}
        files["cases.py"] = ("CASES = %r\n" % [(len(c[2]), c[3], c[4] if c[0] == "good" else ()) for c in batch]).encode()
        out, err, status, outputs = run_quorrel(quorrel, QUORREL_SIDE, files)
        failures.check(status == 0, "quorrel failed: %s %s" % (out[-500:], err[-2000:]))
        results = outputs.get("results.txt", b"").decode().splitlines()
        for i, case in enumerate(batch):
            result = results[i] if i < len(results) else "(no result)"
            if case[0] == "good":
                got = outputs.get("out%d" % i)
                failures.check(result == "bytearray" and got == case[5],
                               "%s: %s, %s bytes of %d" % (case[1], result, None if got is None else len(got),
                                                           len(case[5])))
            elif case[4] is None:
                ok = result in (DATA_ERROR, TRUNCATED)
                try:
                    zlib.decompress(case[2], case[3])
                    ok = result == "bytearray"  # random bytes that happen to be a stream
                except zlib.error:
                    pass
                failures.check(ok, "%s: %s" % (case[1], result))
            else:
                failures.check(result == case[4], "%s: %s, not %s" % (case[1], result, case[4]))
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
