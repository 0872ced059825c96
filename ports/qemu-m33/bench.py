#!/usr/bin/python3
"""Image size of quorrel-m33.elf and the instruction count of each benchmark on it.

    bench.py [--build DIR] [--jobs N] [--size-only] [NAMES...]

Runs bench/bm_*.py (or those whose names contain one of NAMES) under QEMU with
"-icount shift=0", where each instruction takes 1 ns of the board's clock, so
the clock that --stats reports is the number of instructions the benchmark ran
on the Cortex-M33 (start-up included; counted in steps of 50). The counts are
repeatable, so the runs go in parallel. Each output is compared with CPython's.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH = os.path.join(ROOT, "bench")


def image_size(elf):
    """text, data, bss, stacks: bytes of flash code and constants, of initialised
    RAM, of zeroed RAM, and of the main and fault stacks."""
    out = subprocess.run(["arm-none-eabi-size", "-A", elf], capture_output=True, text=True, check=True).stdout
    sections = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].startswith("."):
            sections[parts[0]] = int(parts[1])
    text = sum(sections.get(s, 0) for s in (".text", ".ARM.exidx", ".init_array"))
    stacks = sections.get(".stack", 0) + sections.get(".fault_stack", 0)
    return text, sections.get(".data", 0), sections.get(".bss", 0), stacks


def run_benchmark(elf, python, script):
    expected = subprocess.run([python, script], cwd=BENCH, capture_output=True, text=True).stdout
    got = subprocess.run([sys.executable, os.path.join(HERE, "qemu_run.py"), "--icount", elf, "--stats", script],
                         cwd=BENCH, capture_output=True, text=True)
    clock = re.search(r"board clock ns: (\d+)", got.stderr)
    peak = re.search(r"gc peak: (\d+)", got.stderr)
    if got.returncode != 0:
        verdict = "FAILED: " + (got.stderr.strip().splitlines() or ["?"])[-1]
    else:
        verdict = "same" if got.stdout == expected else "differs: " + got.stdout.strip()[:40]
    return (int(clock.group(1)) if clock else None, int(peak.group(1)) if peak else None, verdict)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-qemu"))
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--size-only", action="store_true", help="print the image size and stop")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    # The runs below change the working directory, so a relative --build is
    # resolved here, once.
    elf = os.path.join(os.path.abspath(args.build), "quorrel-m33.elf")

    text, data, bss, stacks = image_size(elf)
    print(f"quorrel-m33 image: text {text} data {data} bss {bss} (+ stacks {stacks}); "
          f"RAM before the outer heap {data + bss + stacks} of the board's 57320")
    if args.size_only:
        return 0

    scripts = sorted(f for f in os.listdir(BENCH) if f.startswith("bm_") and f.endswith(".py"))
    if args.names:
        scripts = [s for s in scripts if any(n in s for n in args.names)]
    print(f"{'benchmark':<18}{'instructions':>14}{'gc peak':>10}  output", flush=True)
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = [pool.submit(run_benchmark, elf, args.python, s) for s in scripts]
        for script, result in zip(scripts, results):
            count, peak, verdict = result.result()
            failed |= verdict != "same"
            print(f"{script[3:-3]:<18}{count if count is not None else '-':>14}"
                  f"{peak if peak is not None else '-':>10}  {verdict}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
