#!/usr/bin/python3
"""Importing a 2000-line module from its .qvy against from its source.

    bench/qvy_import.py [--quorrel build/quorrel] [--qemu build-qemu] [--lines N]

Writes a generated module of N lines (functions, classes, constants), compiles
it with `quorrel --compile`, and imports it both ways with `-c "import big"`:
instructions (callgrind on the host; QEMU's -icount clock on the Cortex-M33
build, when --qemu names its build folder) and the peak GC heap, each less a
run of `-c "pass"`, so that only the import is counted.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def module_text(lines):
    """About `lines` lines of ordinary Python, deterministic."""
    out = ["# generated", "import sys", "TABLE = {}"]
    i = 0
    while len(out) < lines:
        out += [
            "",
            "class Item%d:" % i,
            "    LIMIT = %d" % (i * 7 + 100),
            "    def __init__(self, name, weight=%d.5):" % i,
            "        self.name = name",
            "        self.weight = weight",
            "    def describe(self, *extra, sep=', '):",
            "        parts = [self.name, str(self.weight)] + [str(e) for e in extra]",
            "        return sep.join(parts) + ' #%d'" % i,
            "",
            "def compute%d(values, scale=%d):" % (i, i + 2),
            "    total = 0",
            "    for v in values:",
            "        if v %% %d == 0:" % (i % 5 + 2),
            "            total += v * scale",
            "        elif v > %d:" % (i * 3),
            "            total -= v // 2",
            "        else:",
            "            try:",
            "                total ^= int('%d')" % (i * 11),
            "            except ValueError:",
            "                total = -1",
            "    return {'index': %d, 'total': total, 'text': \"value %d\"}" % (i, i),
            "TABLE[%d] = (Item%d, compute%d)" % (i, i, i),
        ]
        i += 1
    return "\n".join(out) + "\n"


def callgrind(cmd, cwd):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, cwd=cwd,
                       capture_output=True, check=True)
        with open(out) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    return None


def stats(cmd, cwd, pattern):
    result = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), result.stderr))
    return {key: int(re.search(key + r": (\d+)", result.stderr).group(1)) for key in pattern}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--qemu", help="the Cortex-M33 build folder (build-qemu)")
    parser.add_argument("--lines", type=int, default=2000)
    args = parser.parse_args()
    quorrel = os.path.abspath(args.quorrel)
    with tempfile.TemporaryDirectory() as tmp:
        source_dir = os.path.join(tmp, "source")
        compiled_dir = os.path.join(tmp, "compiled")
        os.mkdir(source_dir)
        os.mkdir(compiled_dir)
        text = module_text(args.lines)
        with open(os.path.join(source_dir, "big.py"), "w") as f:
            f.write(text)
        subprocess.run([quorrel, "--compile", os.path.join(source_dir, "big.py"), "-o",
                        os.path.join(compiled_dir, "big.qvy")], check=True)
        sizes = (len(text), os.path.getsize(os.path.join(compiled_dir, "big.qvy")))
        print("module: %d lines, source %d bytes, .qvy %d bytes" % (text.count("\n"), sizes[0], sizes[1]))

        runs = [("host", [quorrel, "--stats"], None)]
        if args.qemu:
            elf = os.path.join(os.path.abspath(args.qemu), "quorrel-m33.elf")
            launcher = os.path.join(ROOT, "ports", "qemu-m33", "qemu_run.py")
            runs.append(("Cortex-M33", [sys.executable, launcher, "--icount", elf, "--stats"], "board clock ns"))
        for where, prefix, clock in runs:
            base_cmd = prefix + ["-c", "pass"]
            import_cmd = prefix + ["-c", "import big"]
            keys = ["gc peak"] + ([clock] if clock else [])
            base = stats(base_cmd, source_dir, keys)
            figures = {}
            for form, folder in (("source", source_dir), (".qvy", compiled_dir)):
                got = stats(import_cmd, folder, keys)
                instr = (got[clock] - base[clock] if clock else
                         callgrind(import_cmd, folder) - callgrind(base_cmd, folder))
                figures[form] = (instr, got["gc peak"])
            (src_i, src_peak), (qvy_i, qvy_peak) = figures["source"], figures[".qvy"]
            print("%s: import from source %.2fM instructions, gc peak %d; from .qvy %.2fM instructions, "
                  "gc peak %d (%.1fx fewer instructions)" %
                  (where, src_i / 1e6, src_peak, qvy_i / 1e6, qvy_peak, src_i / qvy_i))
    return 0


if __name__ == "__main__":
    sys.exit(main())
