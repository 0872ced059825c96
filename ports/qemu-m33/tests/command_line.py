#!/usr/bin/python3
"""The launcher and the board's command line, checked from outside against
CPython: awkward arguments reach sys.argv unchanged through semihosting's
space-joined command line, and exit statuses come back from QEMU.

    command_line.py BUILD/quorrel-m33
"""

import subprocess
import sys

ARGUMENTS = [
    ["plain"],
    ["two words", "", "  leading and trailing  "],
    ["it's", 'say "hi"', "back\\slash", "\\"],
    ["a,b", ",,", "tab\there", "new\nline"],
    ["-c", "--dis", "--stats", "é λ"],
]

EXITS = ["pass", "raise SystemExit(3)", "raise SystemExit(42)", "raise SystemExit(255)", "raise SystemExit(256)",
         "1/0", "raise SystemExit('text')"]


def run(command):
    proc = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    return proc.returncode, proc.stdout


def main():
    launcher = sys.argv[1]
    failures = []
    code = "import sys\nprint(sys.argv)"
    for args in ARGUMENTS:
        want = run([sys.executable, "-c", code] + args)
        got = run([launcher, "-c", code] + args)
        if got != want:
            failures.append("argv %r: got %r, want %r" % (args, got, want))
    for code in EXITS:
        want = run([sys.executable, "-c", code])[0]
        got = run([launcher, "-c", code])[0]
        if got != want:
            failures.append("exit of %r: got %d, want %d" % (code, got, want))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
