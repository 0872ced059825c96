#!/usr/bin/python3
"""Runs quorrel-m33.elf under QEMU's mps2-an505 with the host quorrel's command line.

    qemu_run.py [--icount] ELF [QUORREL ARGS...]

The arguments reach the board through semihosting, which joins them with
spaces, so each one is quoted as a POSIX shell would take it and the board
splits them back. The program's standard input, output and error are QEMU's
own (semihosting), and QEMU's exit status is the program's. A SIGINT (Ctrl-C)
does not stop QEMU: it becomes a Ctrl-C byte on the board's console UART,
which raises KeyboardInterrupt in the program as on the board. With --icount,
QEMU counts instructions (one instruction is 1 ns of the board's clock), so
that --stats reports the number run as "board clock ns".
"""

import ctypes
import os
import shlex
import signal
import subprocess
import sys
import tempfile

CTRL_C = b"\x03"
PR_SET_PDEATHSIG = 1


def semihosting_config(args):
    # QEMU's option syntax doubles a comma inside a value.
    words = ["quorrel"] + [shlex.quote(a) if a else "''" for a in args]
    return "enable=on,target=native," + ",".join("arg=" + w.replace(",", ",,") for w in words)


def die_with_parent():
    # QEMU runs in a session of its own (a terminal's Ctrl-C must reach only
    # this script), so it is told to end if this script is killed.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


def main():
    argv = sys.argv[1:]
    icount = bool(argv) and argv[0] == "--icount"
    if icount:
        argv = argv[1:]
    if not argv:
        sys.stderr.write(__doc__)
        return 2
    elf, args = argv[0], argv[1:]
    with tempfile.TemporaryDirectory(prefix="qemu-m33-") as tmp:
        uart = os.path.join(tmp, "uart")
        os.mkfifo(uart + ".in")
        os.mkfifo(uart + ".out")
        command = ["qemu-system-arm", "-M", "mps2-an505", "-kernel", elf, "-display", "none", "-monitor", "none",
                   "-serial", "pipe:" + uart, "-semihosting-config", semihosting_config(args)]
        if icount:
            command += ["-icount", "shift=0"]

        def interrupt(signum, frame):
            try:
                fd = os.open(uart + ".in", os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return  # QEMU has not opened the UART yet
            try:
                os.write(fd, CTRL_C)
            finally:
                os.close(fd)

        signal.signal(signal.SIGINT, interrupt)
        qemu = subprocess.Popen(command, preexec_fn=die_with_parent)
        while True:
            try:
                status = qemu.wait()
                break
            except KeyboardInterrupt:
                continue
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
