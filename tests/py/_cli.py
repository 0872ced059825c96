#!/usr/bin/python3
"""The quorrel command line: -c, sys.argv, options and their errors, exit statuses.

    _cli.py BUILD/quorrel

Run by CPython (not under quorrel); CPython is the oracle where the command
line means the same, and the checks below state our own behaviour elsewhere.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time


def run(quorrel, *args, cwd=None):
    proc = subprocess.run([quorrel] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def main():
    quorrel = os.path.abspath(sys.argv[1])
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    code = "import sys\nprint(sys.argv)"
    for args in [(), ("a", "b c"), ("-x", "--heap")]:
        want = subprocess.run([sys.executable, "-c", code] + list(args), capture_output=True, text=True).stdout
        expect("-c argv %r" % (args,), run(quorrel, "-c", code, *args)[:2], (0, want))

    # Options before the script; everything after it belongs to the script.
    expect("--heap before -c", run(quorrel, "--heap", "600K", "-c", "print(1)")[:2], (0, "1\n"))
    expect("--heap 2M", run(quorrel, "--heap", "2M", "-c", "print(len([0] * 100000))")[:2], (0, "100000\n"))

    # A small heap runs out with MemoryError, not a crash.
    status, out, err = run(quorrel, "--heap", "64K", "-c", "x = [0] * 1000000")
    expect("small heap status", status, 1)
    expect("small heap error", "MemoryError" in err, True)

    for bad in [("--heap",), ("--heap", "lots", "-c", "1"), ("--heap", "0", "-c", "1"), ("--nope", "x.py"),
                ("-c",)]:
        status, out, err = run(quorrel, *bad)
        expect("bad options %r status" % (bad,), status, 2)
        expect("bad options %r usage" % (bad,), "usage:" in err, True)

    with tempfile.TemporaryDirectory() as tmp:
        status, out, err = run(quorrel, "missing.py", cwd=tmp)
        expect("missing script status", status, 2)
        with open(os.path.join(tmp, "s.py"), "w") as f:
            f.write("import sys\nprint(sys.argv, __name__)\n")
        want = subprocess.run([sys.executable, "s.py", "x"], cwd=tmp, capture_output=True, text=True).stdout
        expect("script argv", run(quorrel, "s.py", "x", cwd=tmp)[:2], (0, want))
        # The script may take options of its own.
        expect("script options", run(quorrel, "s.py", "--heap", "-c", cwd=tmp)[1],
               "['s.py', '--heap', '-c'] __main__\n")

    # Exceptions: traceback on stderr, status 1; syntax errors too.
    status, out, err = run(quorrel, "-c", "print('out')\n1/0")
    expect("uncaught status", (status, out), (1, "out\n"))
    expect("uncaught traceback", "ZeroDivisionError" in err and "Traceback" in err, True)
    status, out, err = run(quorrel, "-c", "1 +")
    expect("syntax error", (status, "SyntaxError" in err), (1, True))
    expect("SystemExit code", run(quorrel, "-c", "raise SystemExit(7)")[0], 7)
    expect("SystemExit text", run(quorrel, "-c", "raise SystemExit('bye')")[::2], (1, "bye\n"))

    # The program from standard input, as CPython reads it: with no
    # arguments when standard input is not a terminal, or with "-".
    def run_stdin(*args, source):
        proc = subprocess.run(list(args), input=source, capture_output=True, text=True, timeout=60)
        return proc.returncode, proc.stdout
    source = "import sys\nprint(sys.argv, __name__)\nraise SystemExit(4)\n"
    for args in [(), ("-",), ("-", "x", "-y")]:
        want = run_stdin(sys.executable, *args, source=source)
        expect("stdin program %r" % (args,), run_stdin(quorrel, *args, source=source), want)
    expect("--help", run(quorrel, "--help")[0], 0)
    expect("--help text", "usage:" in run(quorrel, "--help")[1], True)

    # -i: the REPL after the program, in its namespace; the end of input
    # ends it like Ctrl-D at the prompt.
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "s.py"), "w") as f:
            f.write("x = 6\n")
        status, out = run_stdin(quorrel, "-i", os.path.join(tmp, "s.py"), source="print(x * 7)\r")
        expect("-i status", status, 0)
        expect("-i sees the program's names", "42" in out, True)

    # The disassembler prints the module's bytecode without running it.
    status, out, err = run(quorrel, "--dis", "-c", "print('ran')")
    expect("--dis status", status, 0)
    expect("--dis does not run", "\nran\n" in "\n" + out, False)
    expect("--dis prints", len(out) > 0, True)

    # Ctrl-C in the first moments of a run, before the interpreter is ready
    # to take it: the program ends by the signal (status 130), with a
    # KeyboardInterrupt, or finishes if it came too late; it never faults.
    code = "x = 0\nfor i in range(20000): x += i\nprint(x)"
    for i in range(120):
        proc = subprocess.Popen([quorrel, "-c", code], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep((i % 40) * 0.0001)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        ended = {-signal.SIGINT: True, 0: out == b"199990000\n", 1: b"KeyboardInterrupt" in err}
        if not ended.get(proc.returncode, False):
            failures.append("SIGINT at start-up: status %d, stderr %r" % (proc.returncode, err[-200:]))
            break

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
