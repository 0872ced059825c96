# driver: python3-msgpack packs what quorrel unpacks, and unpacks what quorrel packs
# timeout: 400
"""msgpack against python3-msgpack (Debian's), both directions.

Seeded random nested values of every type the module encodes: integers at
every width boundary, floats (of 21 significant bits, which quorrel's
single-precision floats hold exactly), str and bytes at every length-class
boundary, arrays and maps at their count boundaries, and extension values of
every fixext size and around them. python3-msgpack packs them (floats as
both float 32 and float 64); quorrel unpacks each and compares it, type
included, with the value built from source; then quorrel packs the values
and python3-msgpack unpacks them for comparison here. Integers beyond
quorrel's small-integer range travel one way only: quorrel decodes them but
packs only small integers.
"""

import random
import sys

import msgpack

from _driver import Failures, exact_float, on_host, quorrel_path, repeated, run_quorrel, source, text, text_of_bytes

QUORREL_SIDE = r"""
import gc
import io
import msgpack
from values import BOTH, DECODE_ONLY, ECHO

def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return len(a) == len(b) and all(k in b and same(v, b[k]) for k, v in a.items())
    return a == b

def arrays_as(kind, v):
    if isinstance(v, (list, tuple)):
        return kind(arrays_as(kind, x) for x in v)
    if isinstance(v, dict):
        return {k: arrays_as(kind, x) for k, x in v.items()}
    return v

data = open("theirs.bin", "rb").read()
ours = io.BytesIO()
if ECHO:
    # Too big to hold twice on the board: what was unpacked is packed back,
    # and the other side compares.
    theirs = io.BytesIO(data)
    del data
    value = msgpack.unpack(theirs)
    del theirs
    gc.collect()
    msgpack.pack(value, ours)
else:
    for use_list in (True, False):
        theirs = io.BytesIO(data)
        for i, expected in enumerate(BOTH + DECODE_ONLY):
            got = msgpack.unpack(theirs, use_list=use_list)
            if not same(got, arrays_as(list if use_list else tuple, expected)):
                print("unpacked", i, "use_list", use_list, repr(got)[:300], "expected", repr(expected)[:300])
        left = theirs.read()
        if left:
            print("bytes left after the last value:", len(left))
    for v in BOTH:
        msgpack.pack(v, ours)
open("ours.bin", "wb").write(ours.getvalue())
print("done")
"""

# Small integers: quorrel's range is -2**30 .. 2**30 - 1.
SMALL_INT_BOUNDARIES = [0, 1, 127, 128, 255, 256, 32767, 32768, 65535, 65536, 2**30 - 1, -1, -31, -32, -33, -127,
                        -128, -129, -32767, -32768, -32769, -2**30]
BIG_INT_BOUNDARIES = [2**30, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**53 + 1, 2**63 - 1, 2**63, 2**64 - 1, -2**30 - 1,
                      -2**31, -2**31 - 1, -2**32, -2**63 + 1, -2**63]
STR_LENGTHS = [0, 1, 31, 32, 255, 256]
BIN_LENGTHS = [0, 1, 255, 256]
EXT_LENGTHS = [0, 1, 2, 3, 4, 5, 8, 15, 16, 17, 255, 256]
# Each of these gets a quorrel run of its own, so the board's RAM holds it.
BIG_LENGTHS = [65535, 65536]


def scalar(rng):
    kind = rng.randrange(9)
    if kind == 0:
        return rng.choice(SMALL_INT_BOUNDARIES)
    if kind == 1:
        return rng.randrange(-2**30, 2**30)
    if kind == 2:
        return exact_float(rng)
    if kind == 3:
        return text_of_bytes(rng, rng.choice([rng.randrange(12), rng.randrange(40), rng.choice(STR_LENGTHS)]))
    if kind == 4:
        return rng.randbytes(rng.choice([rng.randrange(12), rng.randrange(40), rng.choice(BIN_LENGTHS)]))
    if kind == 5:
        return rng.choice([None, True, False])
    if kind == 6:
        return msgpack.ExtType(rng.randrange(128), rng.randbytes(rng.choice(EXT_LENGTHS[:-2])))
    return rng.randrange(-40, 140)


def value(rng, depth):
    if depth == 0 or rng.random() < 0.4:
        return scalar(rng)
    n = rng.choice([0, 1, 2, 3, 4, 15, 16, 17])
    if rng.random() < 0.5:
        return [value(rng, depth - 1) for _ in range(n)]
    keys = [text(rng, rng.randrange(8)) if rng.random() < 0.7 else rng.randrange(-100, 1000) for _ in range(n)]
    return {k: value(rng, depth - 1) for k in keys}


def values(rng, budget):
    """Random values until their source reaches budget bytes (the board
    compiles it)."""
    out = []
    while len(source(out)) < budget:
        out.append(value(rng, 3))
    return out


def exchange(quorrel, failures, label, both, decode_only=(), options=(), echo=False):
    """One quorrel run: theirs.bin in (every value), ours.bin out (both).
    With echo, both is one value that quorrel packs again as it unpacked it."""
    decode_only = list(decode_only)
    theirs = b"".join(msgpack.packb(v, use_single_float=i % 2 == 1) for i, v in enumerate(both + decode_only))
    values = "from math import ldexp\nfrom msgpack import ExtType\nECHO = %r\n" % echo
    values += "BOTH = DECODE_ONLY = None\n" if echo else "BOTH = %s\nDECODE_ONLY = %s\n" % (source(both), source(decode_only))
    out, err, status, outputs = run_quorrel(quorrel, QUORREL_SIDE,
                                            {"theirs.bin": theirs, "values.py": values.encode("utf-8")},
                                            options=options)
    report = out.decode("utf-8", "replace")
    failures.check(status == 0 and report == "done\n", "%s: quorrel said %r %s" % (label, report[:2000], err[-2000:]))
    if "ours.bin" not in outputs:
        return
    unpacker = msgpack.Unpacker(strict_map_key=False)
    unpacker.feed(outputs["ours.bin"])
    got = list(unpacker)
    failures.check(len(got) == len(both), "%s: %d values from quorrel, %d packed" % (label, len(got), len(both)))
    for i, (g, expected) in enumerate(zip(got, both)):
        failures.check(same(g, expected), "%s: value %d packed by quorrel came back as %r, not %r" %
                       (label, i, repr(g)[:300], repr(expected)[:300]))


def same(a, b):
    """Equal with the same types, as python3-msgpack unpacks them (arrays as lists)."""
    if isinstance(b, tuple) and not isinstance(b, msgpack.ExtType):
        b = list(b)
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return len(a) == len(b) and all(k in b and same(v, b[k]) for k, v in a.items())
    return a == b


def main():
    quorrel = quorrel_path()
    failures = Failures()
    rng = random.Random(20270104)
    boundaries = SMALL_INT_BOUNDARIES + [exact_float(rng) for _ in range(20)] + [0.0, -0.0, 1.5, -2.0 ** -126]
    boundaries += [text_of_bytes(rng, n) for n in STR_LENGTHS] + [rng.randbytes(n) for n in BIN_LENGTHS]
    boundaries += [msgpack.ExtType(rng.randrange(128), rng.randbytes(n)) for n in EXT_LENGTHS]
    boundaries += [list(range(n)) for n in (0, 1, 15, 16, 17, 300)]
    boundaries += [{str(k): k for k in range(n)} for n in (0, 1, 15, 16, 17, 300)]
    boundaries += [(1, "two", [3.0]), [None, True, False]]
    exchange(quorrel, failures, "boundaries", boundaries, BIG_INT_BOUNDARIES)
    for seed in range(12):
        rng = random.Random(seed)
        exchange(quorrel, failures, "random values, seed %d" % seed, values(rng, 12000))
    rng = random.Random(65536)
    for n in BIG_LENGTHS:
        ascii_text = lambda r, k: "".join(chr(r.randint(0x20, 0x7E)) for _ in range(k))
        exchange(quorrel, failures, "str of %d bytes" % n, [repeated(rng, ascii_text, n)], echo=True)
        exchange(quorrel, failures, "bytes of %d" % n, [rng.randbytes(n)], echo=True)
        exchange(quorrel, failures, "extension of %d bytes" % n, [msgpack.ExtType(7, rng.randbytes(n))], echo=True)
    if on_host(quorrel):
        # 32-bit counts need more RAM than the board has.
        for n in BIG_LENGTHS:
            exchange(quorrel, failures, "array of %d" % n, [list(range(n))], echo=True, options=("--heap", "16M"))
            exchange(quorrel, failures, "map of %d" % n, [{str(i): i for i in range(n)}], echo=True,
                     options=("--heap", "16M"))
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
