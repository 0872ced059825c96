#!/usr/bin/python3
"""The data codecs under build/quorrel and CPython, side by side on the same data.

Each script in bench/codecs/ runs one operation ROUNDS times on data this
runner makes (a 50 KB JSON and MessagePack document, 1 MB of text
compressed by zlib, 1 MB of bytes). The cost of one operation is the
difference between a run with 1 + ROUNDS rounds and one with a single
round, so that start-up and reading the data cancel out: wall time (best of
--repeat) and, with --callgrind, instructions. CPython runs its own modules
(json, msgpack from python3-msgpack, zlib, hashlib) and pycryptodome for
AES, which CPython lacks; OpenSSL's SHA-256 and pycryptodome's AES use the
processor's SHA and AES instructions unless told otherwise, so both are
also measured without them (--plain) for a software-against-software
figure. hashlib on the simulated board is the installed mbedtls, whose own
speed, called from C on the same data, --library shows beside it.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name, rounds, target ratio of quorrel's time to CPython's
BENCHMARKS = [
    ("json_dumps", 100, 2.0),
    ("json_loads", 100, 2.0),
    ("msgpack_pack", 100, 2.0),
    ("msgpack_unpack", 100, 2.0),
    ("zlib_decompress", 20, 1.5),
    ("sha256", 20, 1.5),
    ("sha1", 20, 1.5),
    ("aes_ctr", 20, 1.5),
]
# CPython without the processor's SHA extensions (OpenSSL's capability
# mask) and without AES-NI (bench/codecs/aes_ctr.py).
PLAIN_ENV = {"OPENSSL_ia32cap": ":~0x20000000", "BENCH_NO_AESNI": "1"}


def document(rng):
    """About 50 KB of JSON: records of text, integers, booleans and nulls.
    Integers avoid the ranges where the two MessagePack encoders pick
    different widths, and text is ASCII, so both sides write the same
    number of bytes."""
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(200)]

    def number():
        return rng.choice([rng.randrange(128), rng.randrange(256, 32768), rng.randrange(65536, 2**30),
                           -rng.randrange(33, 129), -rng.randrange(129, 32768)])

    return [{
        "id": 256 + i,
        "name": " ".join(rng.choice(words) for _ in range(3)),
        "tags": [rng.choice(words) for _ in range(rng.randint(0, 5))],
        "active": rng.random() < 0.5,
        "parent": None if rng.random() < 0.3 else number(),
        "scores": [number() for _ in range(rng.randint(1, 6))],
        "attrs": {rng.choice(words): number() for _ in range(rng.randint(0, 3))},
    } for i in range(270)]


def make_data(folder):
    import json
    import msgpack
    rng = random.Random(2027)
    doc = document(rng)
    words = [bytes(rng.choice(b"etaoinshrdlucmfw") for _ in range(rng.randint(1, 9))) for _ in range(2000)]
    text = b" ".join(rng.choice(words) for _ in range(250000))[:1 << 20]
    files = {
        "doc.json": json.dumps(doc).encode(),
        "doc.msgpack": msgpack.packb(doc),
        "text.z": zlib.compress(text, 6),
        "data.bin": rng.randbytes(1 << 20),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".size"), "w") as f:
            f.write(str(len(data)))
    return {name: len(data) for name, data in files.items()}


def run(cmd, folder, env=None):
    return subprocess.run(cmd, cwd=folder, capture_output=True, text=True, env=dict(os.environ, **(env or {})))


def wall(cmd, folder, repeat, env=None):
    best = None
    out = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run(cmd, folder, env)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(cmd), result.stderr.strip()[-300:]))
        best = elapsed if best is None else min(best, elapsed)
        out = result.stdout
    return best, out


def instructions(cmd, folder, env=None):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, folder, env)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    return None


def per_round(cmd, folder, rounds, measure, env=None):
    """(cost of one round, output of the long run)"""
    once = measure(cmd + ["1"], folder, env)
    many = measure(cmd + [str(1 + rounds)], folder, env)
    if isinstance(once, tuple):
        return (many[0] - once[0]) / rounds, many[1]
    return (many - once) / rounds, None


def library_floor(folder):
    """mbedtls's SHA-256 and SHA-1 of the 1 MB data from C: (ms, ms)."""
    exe = os.path.join(folder, "mbedtls_sha")
    subprocess.run(["cc", "-m32", "-O2", os.path.join(HERE, "codecs", "mbedtls_sha.c"), "-o", exe, "-lmbedcrypto"],
                   check=True)
    out = subprocess.run([exe], cwd=folder, capture_output=True, text=True, check=True).stdout
    return [float(ms) for ms in out.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--callgrind", action="store_true", help="also count instructions")
    parser.add_argument("--plain", action="store_true", help="also CPython without SHA and AES instructions")
    parser.add_argument("--library", action="store_true", help="also mbedtls's own SHA speed, from C")
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()
    quorrel = [os.path.abspath(args.quorrel), "--heap", "64M"]

    with tempfile.TemporaryDirectory(prefix="bench-codecs-") as folder:
        sizes = make_data(folder)
        print("data: " + ", ".join("%s %d bytes" % item for item in sizes.items()))
        header = "%-16s%12s%12s%8s%8s" % ("benchmark", "cpython ms", "quorrel ms", "ratio", "target")
        if args.plain:
            header += "%12s%8s" % ("plain ms", "ratio")
        if args.callgrind:
            header += "%14s%14s%8s" % ("cpython Ir", "quorrel Ir", "ratio")
        print(header + "  output")
        for name, rounds, target in BENCHMARKS:
            if args.names and not any(n in name for n in args.names):
                continue
            script = os.path.join(HERE, "codecs", name + ".py")
            measure = lambda cmd, folder, env: wall(cmd, folder, args.repeat, env)
            ct, cout = per_round([args.python, script], folder, rounds, measure)
            qt, qout = per_round(quorrel + [script], folder, rounds, measure)
            line = "%-16s%12.3f%12.3f%8.2f%8.1f" % (name, ct * 1e3, qt * 1e3, qt / ct, target)
            if args.plain:
                pt, _ = per_round([args.python, script], folder, rounds, measure, PLAIN_ENV)
                line += "%12.3f%8.2f" % (pt * 1e3, qt / pt)
            if args.callgrind:
                few = max(1, rounds // 10)
                ci, _ = per_round([args.python, script], folder, few, instructions)
                qi, _ = per_round(quorrel + [script], folder, few, instructions)
                line += "%14d%14d%8.2f" % (ci, qi, qi / ci)
            line += "  " + ("same" if cout == qout else "differs: %r %r" % (cout.strip(), qout.strip()))
            print(line, flush=True)
        if args.library:
            sha256, sha1 = library_floor(folder)
            print("mbedtls from C: sha256 %.3f ms (%.0f MB/s), sha1 %.3f ms (%.0f MB/s)"
                  % (sha256, 1e3 / sha256, sha1, 1e3 / sha1))


if __name__ == "__main__":
    sys.exit(main())
