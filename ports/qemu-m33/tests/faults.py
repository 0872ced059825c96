#!/usr/bin/python3
"""The board's fault handler, checked from outside: each fault that
fault-test.elf provokes is reported on standard error and ends QEMU with
128 plus the exception number.

    faults.py BUILD/fault-test.elf
"""

import subprocess
import sys

CASES = [
    # what, exit status, report
    ("overflow", 128 + 6, "FATAL: UsageFault CFSR 0x00100000"),  # STKOF: past MSPLIM
    ("bus", 128 + 5, "FATAL: BusFault"),
    ("undefined", 128 + 6, "FATAL: UsageFault CFSR 0x00010000"),  # UNDEFINSTR
]


def main():
    elf = sys.argv[1]
    failures = 0
    for what, status, report in CASES:
        proc = subprocess.run(["qemu-system-arm", "-M", "mps2-an505", "-kernel", elf, "-display", "none",
                               "-monitor", "none", "-serial", "null", "-semihosting-config",
                               "enable=on,target=native,arg=fault-test,arg=" + what],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if proc.returncode != status or report not in proc.stderr:
            print("FAIL %s: status %d, stderr %r; want status %d and %r" % (what, proc.returncode, proc.stderr,
                                                                          status, report))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
