"""What the codec drivers share: running quorrel on a script beside data
files, and writing test values as Python source that quorrel compiles.

A driver is run by CPython (tests/py/run.py, "# driver:") with --quorrel
PATH. It makes its values with a seeded generator, hands quorrel the other
side's encoding in files, reads back what quorrel wrote, and checks both
directions with the oracle library. It prints what went wrong and exits with
status 1, or exits with 0.
"""

import argparse
import os
import subprocess
import sys
import tempfile

# Floats with at most this many significant bits are held exactly by
# quorrel's float word (single precision without the two lowest bits, read
# back as zeros or as copies of the two above them), so they survive every
# encoding.
FLOAT_BITS = 20


def quorrel_path():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorrel", required=True)
    return os.path.abspath(parser.parse_args().quorrel)


class Failures:
    """Collects mismatches; report() prints the first few and sets the status."""

    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)

    def report(self):
        for item in self.items[:20]:
            print("FAIL:", item)
        if len(self.items) > 20:
            print("... and %d more" % (len(self.items) - 20))
        return 1 if self.items else 0


def on_host(quorrel):
    """True for build/quorrel, which takes --heap; the board (QEMU) has its RAM."""
    return not os.path.basename(quorrel).startswith("quorrel-m33")


def run_quorrel(quorrel, script, files=None, stdin=b"", timeout=240, options=()):
    """Runs script (source text) as main.py in a fresh folder holding files
    (name -> bytes). Returns (stdout bytes, stderr text, status, outputs), where
    outputs maps every file in the folder afterwards to its bytes."""
    with tempfile.TemporaryDirectory(prefix="codecs-") as tmp:
        for name, data in dict(files or {}, **{"main.py": script.encode()}).items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        proc = subprocess.run([quorrel] + list(options) + ["main.py"], cwd=tmp, input=stdin, capture_output=True, timeout=timeout)
        outputs = {}
        for name in os.listdir(tmp):
            with open(os.path.join(tmp, name), "rb") as f:
                outputs[name] = f.read()
    return proc.stdout, proc.stderr.decode("utf-8", "replace"), proc.returncode, outputs


def exact_float(rng):
    """A float of at most FLOAT_BITS significant bits, of any magnitude a
    single-precision number holds."""
    mantissa = rng.randrange(-(1 << FLOAT_BITS) + 1, 1 << FLOAT_BITS)
    return float(mantissa) * 2.0 ** rng.randrange(-120, 100)


def text(rng, length):
    """length characters from ASCII, Latin, other BMP planes and the astral
    planes (never a surrogate, which UTF-8 cannot carry)."""
    ranges = [(0x20, 0x7E), (0x00, 0x1F), (0xA0, 0x2FF), (0x400, 0x4FF), (0x3040, 0x30FF), (0xE000, 0xFFFD),
              (0x10000, 0x10FFFF)]
    out = []
    for _ in range(length):
        lo, hi = rng.choice(ranges)
        out.append(chr(rng.randint(lo, hi)))
    return "".join(out)


def source(value, ext_type="ExtType"):
    """Python source that builds value in quorrel: lists, tuples, dicts, str,
    bytes, ints, floats (exactly, through ldexp), bools, None and extension
    values (anything with code and data). Long texts are built by
    repetition, so the source stays small."""
    if isinstance(value, bool) or value is None or isinstance(value, int):
        return repr(value)
    if isinstance(value, float):
        mantissa, exponent = _exact_parts(value)
        return "ldexp(%d, %d)" % (mantissa, exponent)
    if isinstance(value, (str, bytes)):
        if len(value) > 64:
            for size in range(1, 65):
                if value == value[:size] * (len(value) // size) + value[:len(value) % size]:
                    return "(%r * %d + %r)" % (value[:size], len(value) // size, value[:len(value) % size])
        return repr(value)
    if hasattr(value, "code") and hasattr(value, "data"):
        return "%s(%d, %r)" % (ext_type, value.code, value.data)
    if isinstance(value, list):
        if len(value) > 64 and all(v == value[0] for v in value):
            return "[%s] * %d" % (source(value[0], ext_type), len(value))
        return "[" + ", ".join(source(v, ext_type) for v in value) + "]"
    if isinstance(value, tuple):
        return "(" + "".join(source(v, ext_type) + ", " for v in value) + ")"
    if isinstance(value, dict):
        return "{" + ", ".join(source(k, ext_type) + ": " + source(v, ext_type) for k, v in value.items()) + "}"
    raise TypeError(type(value))


def _exact_parts(value):
    mantissa, exponent = 0, 0
    if value != 0:
        frac, exponent = __import__("math").frexp(value)
        mantissa = int(frac * (1 << 53))
        exponent -= 53
        while mantissa % 2 == 0:
            mantissa //= 2
            exponent += 1
    return mantissa, exponent


def text_of_bytes(rng, length):
    """Text whose UTF-8 form is exactly length bytes, mostly not ASCII."""
    out = []
    size = 0
    while size < length:
        c = text(rng, 1) if length - size >= 4 else chr(rng.randint(0x20, 0x7E))
        out.append(c)
        size += len(c.encode())
        if size > length:
            size -= len(out.pop().encode())
    return "".join(out)


def repeated(rng, make, length):
    """A value of length built from a random chunk repeated (see source)."""
    chunk = make(rng, 16)
    return (chunk * (length // 16 + 1))[:length]
