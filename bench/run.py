#!/usr/bin/env python3
"""Runs the benchmarks under build/quorrel and CPython in the same run.

Prints, per benchmark, the best wall time of each, their ratio, optionally the
callgrind instruction counts and their ratio, and the peak GC heap use that
quorrel reports with --stats. The geometric means close the table.
"""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run(cmd, capture=True):
    return subprocess.run(cmd, capture_output=capture, text=True, cwd=HERE)


def best_time(cmd, repeat):
    best = None
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run(cmd)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def instructions(cmd):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    return None


def startup_instructions(quorrel):
    """Instructions of `quorrel -c pass` from the C start onwards, i.e. without
    the dynamic loader's relocation of the shared libraries (a fixed ~2.5 M
    on this host that the board does not have), and the process total."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, quorrel, "-c", "pass"])
        total = instructions_in(out, "totals:")
        report = run(["callgrind_annotate", "--inclusive=yes", out]).stdout
        m = re.search(r"^\s*([\d,]+) \([^)]*\)\s+\S*\(below main\)", report, re.M)
        own = int(m.group(1).replace(",", "")) if m else None
        return own, total


def instructions_in(path, key):
    with open(path) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return None


def peak_gc(quorrel, script):
    result = run([quorrel, "--stats", script])
    m = re.search(r"gc peak: (\d+)", result.stderr)
    return int(m.group(1)) if m else None


def geomean(values):
    values = [v for v in values if v]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--callgrind", action="store_true", help="also count instructions")
    parser.add_argument("--jobs", type=int, default=1,
                        help="callgrind runs at once (counts do not depend on load; the times are taken after them)")
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()
    # Every run below works in bench/, so relative paths are resolved here.
    args.quorrel = os.path.abspath(args.quorrel)
    args.python = os.path.abspath(args.python)

    scripts = sorted(f for f in os.listdir(HERE) if f.startswith("bm_") and f.endswith(".py"))
    if args.names:
        scripts = [s for s in scripts if any(n in s for n in args.names)]

    header = f"{'benchmark':<18}{'cpython s':>10}{'quorrel s':>10}{'ratio':>7}"
    if args.callgrind:
        header += f"{'cpython Ir':>14}{'quorrel Ir':>14}{'ratio':>7}"
    header += f"{'gc peak':>10}  output"
    print(header)
    time_ratios, ir_ratios = [], []
    counts = {}
    if args.callgrind:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for script in scripts:
                counts[script] = (pool.submit(instructions, [args.python, script]),
                                  pool.submit(instructions, [args.quorrel, script]))
            startup = pool.submit(startup_instructions, args.quorrel)
    # Leaving the pool above waited for every count, so the times below run alone.
    for script in scripts:
        ct, cres = best_time([args.python, script], args.repeat)
        qt, qres = best_time([args.quorrel, script], args.repeat)
        ok = qres.returncode == 0 and qres.stdout == cres.stdout
        ratio = qt / ct
        time_ratios.append(ratio)
        line = f"{script[3:-3]:<18}{ct:>10.3f}{qt:>10.3f}{ratio:>7.2f}"
        if args.callgrind:
            ci, qi = (f.result() for f in counts[script])
            iratio = qi / ci if ci and qi else None
            ir_ratios.append(iratio)
            line += f"{ci or 0:>14}{qi or 0:>14}{(iratio or 0):>7.2f}"
        peak = peak_gc(args.quorrel, script)
        line += f"{peak if peak is not None else '-':>10}  "
        if ok:
            line += "same"
        elif qres.returncode != 0:
            line += "FAILED: " + (qres.stderr.strip().splitlines() or ["?"])[-1]
        else:
            line += "differs: " + qres.stdout.strip()[:40]
        print(line, flush=True)
    summary = f"{'geometric mean':<38}{geomean(time_ratios):>7.2f}"
    if args.callgrind:
        summary += f"{'':>28}{geomean(ir_ratios):>7.2f}"
    print(summary)
    if args.callgrind:
        own, total = startup.result()
        print(f"start-up (quorrel -c pass): {own} instructions after the dynamic loader, {total} in all")


if __name__ == "__main__":
    sys.exit(main())
