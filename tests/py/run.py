#!/usr/bin/python3
"""Runs Python behaviour scripts under quorrel and compares them with an oracle.

    run.py --quorrel BUILD/quorrel [--python /usr/bin/python3] [--qvy [--compiler QUORREL]] SCRIPT.py...

Each script is run under quorrel from its own directory (so that it can import
its neighbours) and its standard output and exit status are compared with:
  - SCRIPT.py.exp when it exists: the output where ours differs by design
    (single-precision floats, our own messages), checked in beside the script;
    with --target T, SCRIPT.py.T.exp before it, for a build whose output
    differs (the Cortex-M33 build leaves out the library-backed modules);
  - otherwise CPython's output for the same script, obtained now.
A non-zero exit status is compared as a last line "[exit status N]".
The oracle's version is printed first ("oracle: CPython 3.11.2 (PATH)"), so
that a failure after an upgrade of the machine's Python can be told apart.

With --qvy each script is first compiled to a .qvy module (quorrel --compile,
into a temporary folder) and the compiled module runs in its place, against
the same expected output; a script that does not compile (SyntaxError tests)
and driver scripts are skipped. sys.argv[0] and __file__ then name the .qvy,
which the comparison reads as the script's name. --compiler names the quorrel
that compiles (the host's, when the one that runs is the Cortex-M33 build).

Directives in a script's leading comment lines:
  # args: A B C         command-line arguments (sys.argv[1:])
  # sigint-after: TEXT  send SIGINT once this text and a newline have appeared
                        on stdout (the script prints it with flush=True)
  # timeout: SECONDS    instead of the default 60
  # driver: WHAT        the script is a driver, not a test script: CPython
                        runs it with --quorrel PATH and it passes when it
                        exits with status 0 (it runs quorrel itself, for
                        oracles that must exchange data with it: WHAT says
                        which)
"""

import argparse
import difflib
import os
import platform
import selectors
import shlex
import signal
import subprocess
import sys
import tempfile
import time


def directives(path):
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                break
            text = line[1:].strip()
            for key in ("args", "sigint-after", "timeout", "driver"):
                if text.startswith(key + ":"):
                    found[key] = text[len(key) + 1:].strip()
    return found


def run(command, cwd, sigint_after, timeout):
    """Runs command; returns (stdout text with the exit status line, stderr text, success)."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = b""
    err = b""
    sent = sigint_after is None
    deadline = time.monotonic() + timeout
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    sel.register(proc.stderr, selectors.EVENT_READ)
    open_streams = 2
    while open_streams:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            proc.kill()
            proc.wait()
            return out.decode("utf-8", "replace") + "[timed out]\n", err.decode("utf-8", "replace"), False
        for key, _ in sel.select(remaining):
            chunk = os.read(key.fileobj.fileno(), 65536)
            if not chunk:
                sel.unregister(key.fileobj)
                open_streams -= 1
            elif key.fileobj is proc.stdout:
                out += chunk
            else:
                err += chunk
        if not sent and (sigint_after + "\n").encode() in out:
            proc.send_signal(signal.SIGINT)
            sent = True
    status = proc.wait()
    text = out.decode("utf-8", "replace")
    if status != 0:
        text += "[exit status %d]\n" % (status if status > 0 else 128 - status)
    return text, err.decode("utf-8", "replace"), status == 0


def check_driver(script, cwd, quorrel, python, args, timeout):
    got, got_err, ok = run([python, os.path.basename(script), "--quorrel", quorrel] + args, cwd, None, timeout)
    if not ok:
        sys.stdout.write("FAIL %s (driver)\n%s" % (script, got))
        if got_err:
            sys.stdout.write("--- driver stderr:\n" + got_err)
    return ok


def compiled_command(quorrel, compiler, name, cwd, tmp):
    """The command that runs the script compiled, or None when it does not compile."""
    target = os.path.join(tmp, os.path.splitext(name)[0] + ".qvy")
    result = subprocess.run([compiler, "--compile", name, "-o", target], cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60)
    return ([quorrel, target], target) if result.returncode == 0 else (None, None)


def oracle_version(python):
    """The oracle's implementation and version, such as "CPython 3.11.2"."""
    if os.path.realpath(python) == os.path.realpath(sys.executable):
        return "%s %s" % (platform.python_implementation(), platform.python_version())
    result = subprocess.run([python, "-c", "import platform; print(platform.python_implementation(), "
                             "platform.python_version())"], stdout=subprocess.PIPE, text=True, timeout=60)
    return result.stdout.strip() if result.returncode == 0 else "unknown Python"


def check(script, quorrel, python, qvy_dir=None, compiler=None, target=None):
    script = os.path.abspath(script)
    cwd = os.path.dirname(script)
    name = os.path.basename(script)
    d = directives(script)
    args = shlex.split(d.get("args", ""))
    timeout = float(d.get("timeout", "60"))
    sigint_after = d.get("sigint-after")
    if "driver" in d:
        return qvy_dir is not None or check_driver(script, cwd, quorrel, python, args, timeout)

    command = [quorrel, name]
    if qvy_dir is not None:
        command, target = compiled_command(quorrel, compiler or quorrel, name, cwd, qvy_dir)
        if command is None:
            return True
    got, got_err, _ = run(command + args, cwd, sigint_after, timeout)
    if qvy_dir is not None:
        got = got.replace(target, name)
    exp_path = script + ".exp"
    if target and os.path.exists("%s.%s.exp" % (script, target)):
        exp_path = "%s.%s.exp" % (script, target)
    if os.path.exists(exp_path):
        with open(exp_path, encoding="utf-8") as f:
            expected = f.read()
        oracle = os.path.basename(exp_path)
    else:
        expected, _, _ = run([python, name] + args, cwd, sigint_after, timeout)
        oracle = "CPython"
    if got == expected:
        return True
    sys.stdout.write("FAIL %s (expected from %s)\n" % (script, oracle))
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), got.splitlines(True),
                                               oracle, "quorrel"))
    if got_err:
        sys.stdout.write("--- quorrel stderr:\n" + got_err)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorrel", required=True)
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--qvy", action="store_true", help="run each script compiled to .qvy instead")
    parser.add_argument("--compiler", help="the quorrel that compiles for --qvy (default: --quorrel)")
    parser.add_argument("--target", help="prefer SCRIPT.py.TARGET.exp where it exists")
    parser.add_argument("scripts", nargs="+")
    opts = parser.parse_args()
    quorrel = os.path.abspath(opts.quorrel)
    sys.stdout.write("oracle: %s (%s)\n" % (oracle_version(opts.python), opts.python))
    with tempfile.TemporaryDirectory(prefix="qvy-") as tmp:
        qvy_dir = tmp if opts.qvy else None
        compiler = os.path.abspath(opts.compiler) if opts.compiler else None
        failed = [s for s in opts.scripts if not check(s, quorrel, opts.python, qvy_dir, compiler, opts.target)]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
