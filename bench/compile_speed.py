#!/usr/bin/env python3
"""Compile speed: lines of Python compiled per second, Quorrel against CPython.

Quorrel compiles each source with the built-in compile() a number of times in
one run; the time of a run that only reads the file is subtracted. CPython's
compile() is timed in-process on the same text. Compiling a big module needs
more than the board's memory, so Quorrel gets a larger heap here.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIB = os.path.dirname(os.__file__)
DEFAULT_SOURCES = ["_pydecimal.py", "turtle.py", "argparse.py", "tarfile.py", "subprocess.py", "difflib.py"]

QUORREL_TASK = """
import sys
f = open(sys.argv[1])
src = f.read()
f.close()
for i in range(int(sys.argv[2])):
    compile(src, sys.argv[1], "exec")
"""


def quorrel_seconds(quorrel, path, repeat, rounds=5):
    def best(n):
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([quorrel, "--heap", "64M", "-c", QUORREL_TASK, path, str(n)], check=True)
            times.append(time.perf_counter() - start)
        return min(times)
    return (best(repeat) - best(0)) / repeat


def cpython_seconds(path, repeat, rounds=5):
    with open(path) as f:
        src = f.read()
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(repeat):
            compile(src, path, "exec")
        times.append((time.perf_counter() - start) / repeat)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--repeat", type=int, default=10)
    parser.add_argument("sources", nargs="*", default=[os.path.join(LIB, s) for s in DEFAULT_SOURCES])
    args = parser.parse_args()
    print(f"{'source':<14}{'lines':>7}{'quorrel lines/s':>17}{'cpython lines/s':>17}{'ratio':>7}")
    total_lines = total_q = total_c = 0.0
    for path in args.sources:
        with open(path) as f:
            lines = f.read().count("\n")
        q = quorrel_seconds(args.quorrel, path, args.repeat)
        c = cpython_seconds(path, args.repeat)
        total_lines += lines
        total_q += q
        total_c += c
        print(f"{os.path.basename(path):<14}{lines:>7}{lines / q:>17.0f}{lines / c:>17.0f}{c / q:>7.2f}")
    print(f"{'all':<14}{int(total_lines):>7}{total_lines / total_q:>17.0f}{total_lines / total_c:>17.0f}"
          f"{total_c / total_q:>7.2f}")
    print(f"(ratio: CPython's compile time over Quorrel's; above 1 = Quorrel compiles faster; {sys.version.split()[0]})")


if __name__ == "__main__":
    main()
