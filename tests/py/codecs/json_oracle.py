# driver: CPython's json dumps what quorrel loads, and loads what quorrel dumps
"""json against CPython's json module, both directions.

Seeded random nested values: objects with text keys, arrays, integers of any
size, floats, true, false, null and text with escapes, control characters,
quotes, backslashes and characters from every plane (which CPython writes as
surrogate pairs unless ensure_ascii is off). CPython dumps them in several
layouts (default, compact, indented, raw UTF-8); quorrel loads each and
compares it with the value built from source; then quorrel dumps the values
with its default and compact separators and CPython loads them back for
comparison here. Also nesting far deeper than quorrel's machine stack would
allow a recursive reader.

quorrel's floats are single precision (22 significant bits in the float
word), and its shortest float text reads back exactly only through its own
reader, so floats are compared to within a few units of the word's last
place in both directions.
"""

import json
import random
import sys

from _driver import Failures, exact_float, quorrel_path, run_quorrel, source, text

QUORREL_SIDE = r"""
import io
import json
from values import VALUES

def close(a, b):
    return a == b or abs(a - b) <= abs(b) * 2.0 ** -19

# A work list rather than recursion: the board's Python stack is small.
def same(a, b):
    work = [(a, b)]
    while work:
        a, b = work.pop()
        if type(a) is not type(b):
            return False
        if isinstance(a, float):
            if not close(a, b):
                return False
        elif isinstance(a, list):
            if len(a) != len(b):
                return False
            work.extend(zip(a, b))
        elif isinstance(a, dict):
            if len(a) != len(b):
                return False
            for k in a:
                if k not in b:
                    return False
                work.append((a[k], b[k]))
        elif a != b:
            return False
    return True

for name in LAYOUTS:
    data = open(name, "rb").read()
    got = json.loads(data)
    if not same(got, VALUES):
        for i, (g, v) in enumerate(zip(got, VALUES)):
            if not same(g, v):
                print(name, "value", i, repr(g)[:300], "expected", repr(v)[:300])
    # The same text read through a stream.
    if not same(json.load(io.BytesIO(data)), VALUES):
        print(name, "differs when read from a stream")
    del data, got

deep = json.loads(open("deep.json", "rb").read())
depth = 0
while isinstance(deep, list) and deep:
    deep = deep[0]
    depth += 1
print("deep", depth, deep)

open("ours.json", "w").write(json.dumps(VALUES))
open("ours_compact.json", "w").write(json.dumps(VALUES, separators=(",", ":")))
stream = io.StringIO()
json.dump(VALUES, stream)
open("ours_stream.json", "w").write(stream.getvalue())
print("done")
"""

LAYOUTS = {
    "default.json": {},
    "compact.json": {"separators": (",", ":")},
    "indented.json": {"indent": 2},
    "utf8.json": {"ensure_ascii": False},
}
DEPTH = 2000


def string(rng):
    pieces = ['"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x1f", "\x7f", "é", "\u2028", "\U0001F600"]
    return "".join(rng.choice(pieces) if rng.random() < 0.3 else text(rng, 1) for _ in range(rng.randrange(20)))


def scalar(rng):
    kind = rng.randrange(7)
    if kind == 0:
        return rng.choice([0, -1, 1, 2**30 - 1, -2**30, 2**30, 2**31, 2**64 + 1, -10**30, 10**40])
    if kind == 1:
        return rng.randrange(-10**6, 10**6)
    if kind == 2:
        return exact_float(rng)
    if kind == 3:
        return rng.choice([True, False, None])
    return string(rng)


def value(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return scalar(rng)
    n = rng.choice([0, 1, 2, 3, 5, 8])
    if rng.random() < 0.5:
        return [value(rng, depth - 1) for _ in range(n)]
    return {string(rng): value(rng, depth - 1) for _ in range(n)}


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return abs(a - b) <= abs(b) * 2.0 ** -19
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return len(a) == len(b) and all(k in b and same(v, b[k]) for k, v in a.items())
    return a == b


def main():
    quorrel = quorrel_path()
    failures = Failures()
    for seed in range(10):
        rng = random.Random(seed)
        values = [value(rng, 4) for _ in range(8)]
        # A chain of nested single-item arrays around both kinds of container.
        values.append(json.loads("[" * 30 + '{"in": []}' + "]" * 30))
        files = {name: json.dumps(values, **options).encode() for name, options in LAYOUTS.items()}
        files["deep.json"] = ("[" * DEPTH + "7" + "]" * DEPTH).encode()
        files["values.py"] = ("from math import ldexp\nVALUES = %s\n" % source(values)).encode()
        script = "LAYOUTS = %r\n" % sorted(LAYOUTS) + QUORREL_SIDE
        out, err, status, outputs = run_quorrel(quorrel, script, files)
        report = out.decode("utf-8", "replace")
        expected = "deep %d 7\ndone\n" % DEPTH
        failures.check(status == 0 and report == expected, "seed %d: quorrel said %r %s" % (seed, report[:2000], err[-2000:]))
        for name in ("ours.json", "ours_compact.json", "ours_stream.json"):
            if name not in outputs:
                continue
            got = json.loads(outputs[name].decode("utf-8"))
            failures.check(same(got, values), "seed %d: %s read back as %r" % (seed, name, outputs[name][:300]))
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
