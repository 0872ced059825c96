#!/usr/bin/env python3
"""Fails each allocation of a small program in turn (a debug build's
quorrel --fail-alloc N) and checks every run ends cleanly: the whole output
when the program never noticed, or a MemoryError traceback with the output
so far, exit status 1. Never a crash, a hang, a fatal report or another
error. The output itself is CPython's for the same program.

    tests/debug/test_alloc_failures.py QUORREL
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

PROGRAM = r'''
class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __repr__(self):
        return "Point(%d, %d)" % (self.x, self.y)


def squares(n):
    for i in range(n):
        yield i * i


points = [Point(i, -i) for i in range(8)]
table = {repr(p): sum(squares(p.x)) for p in points}
words = " ".join(sorted(table)).split(") ")
try:
    {}["missing"]
except KeyError:
    caught = "KeyError"
big = 7 ** 40
print(len(words), table["Point(5, -5)"], caught, big % 1000, "%.2f" % 3.5, sorted({3, 1, 2}))
exec("def late(a, *b, k=1):\n    return a + sum(b) + k\nprint(late(1, 2, 3, k=4))")
'''

# This many clean runs in a row end the search: the switch is past the
# program's last allocation.
CLEAN_RUNS_TO_STOP = 25
LIMIT = 20000


def run(quorrel, script, nth):
    try:
        result = subprocess.run([quorrel, "--fail-alloc", str(nth), script], capture_output=True, text=True,
                                timeout=60)
    except subprocess.TimeoutExpired:
        return nth, None, "", "timed out"
    return nth, result.returncode, result.stdout, result.stderr


def verdict(expected, status, out, err):
    """None for a clean end, else what went wrong."""
    if status == 0 and out == expected and err == "":
        return None
    if status == 1 and expected.startswith(out) and "MemoryError" in err and "FATAL" not in err:
        return None
    return "status %s, output %r, errors %r" % (status, out[-200:], err[-400:])


def main():
    quorrel = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "program.py")
        with open(script, "w") as f:
            f.write(PROGRAM)
        expected = subprocess.run(["/usr/bin/python3", script], capture_output=True, text=True, check=True).stdout
        faults, failed_runs, clean_in_a_row, nth = [], 0, 0, 1
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            while clean_in_a_row < CLEAN_RUNS_TO_STOP and nth < LIMIT:
                batch = list(pool.map(lambda n: run(quorrel, script, n), range(nth, nth + 8)))
                nth += len(batch)
                for n, status, out, err in batch:
                    fault = verdict(expected, status, out, err)
                    if fault is not None:
                        faults.append("allocation %d: %s" % (n, fault))
                    if status == 0 and fault is None:
                        clean_in_a_row += 1
                    else:
                        clean_in_a_row = 0
                        failed_runs += fault is None
    print("%d allocations failed in turn, %d of them ended in MemoryError" % (nth - 1, failed_runs))
    for fault in faults[:20]:
        print(fault)
    if nth >= LIMIT:
        print("the program never ran clean: the switch seems not to work")
        return 1
    return 1 if faults or failed_runs == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
