"""The simulated board as a user drives it: build/tarnwick with its console on
a pseudo-terminal, its drive exported under a temporary folder, and the
host tools (mtools, fsck.fat, pyserial) used on them.

Every board gets its own temporary folder (flash image, mount point, log).
Waits poll with a deadline; none sleeps for a fixed time to let something
happen.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import serial

TARNWICK = os.environ.get("TW_TARNWICK", os.path.join(os.path.dirname(__file__), "..", "..", "build", "tarnwick"))
FSCK = shutil.which("fsck.fat") or "/usr/sbin/fsck.fat"
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0", LC_ALL="C.UTF-8")


def wait_for(condition, timeout, what):
    """Polls condition until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


def mtools(*args, check=True):
    """Runs an mtools command; its result (stdout and stderr together)."""
    result = subprocess.run(args, env=MTOOLS_ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and result.returncode != 0:
        raise AssertionError(" ".join(args) + " failed:\n" + result.stdout)
    return result


def is_mounted(path):
    path = os.path.realpath(path)
    with open("/proc/mounts") as mounts:
        return any(line.split()[1] == path for line in mounts)


class Board:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tw-board-")
        self.flash = os.path.join(self.dir, "flash.bin")
        self.mount = os.path.join(self.dir, "drive")
        self.log = os.path.join(self.dir, "tarnwick.log")
        self.proc = None
        self.console = None
        self.output = b""      # console output not yet matched by expect
        self.transcript = b""  # all console output since start

    # ---- the process -----------------------------------------------------------------

    def start(self, *extra):
        """Starts the simulator; returns once its console is open."""
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [TARNWICK, "--console", "pty", "--flash", self.flash, "--drive-mount", self.mount,
                 "--log", self.log, "--seed", "1", *extra],
                cwd=self.dir, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.console_path = self.wait_for_stdout(r"console: (\S+)")
        self.data_path = self.wait_for_stdout(r"data: (\S+)")
        self.console = serial.Serial(self.console_path, timeout=0)
        self.output = b""
        self.transcript = b""

    def wait_for_stdout(self, pattern, timeout=10):
        def found():
            with open(self.stdout_path) as out:
                match = re.search(pattern, out.read())
            if not match and self.proc.poll() is not None:
                raise AssertionError("tarnwick ended (%d): %s" % (self.proc.returncode, self.stderr()))
            return match and match.group(1)
        return wait_for(found, timeout, pattern)

    def stderr(self):
        with open(self.stderr_path, errors="replace") as err:
            return err.read()

    def stop(self):
        """Stops the simulator (as Ctrl-C would) and waits for its drive export to go."""
        if self.console:
            self.console.close()
            self.console = None
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            wait_for(lambda: not is_mounted(self.mount), 5, "the export to go")
        except AssertionError:
            subprocess.run(["fusermount3", "-uz", self.mount], stderr=subprocess.DEVNULL)

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def alive(self):
        return self.proc.poll() is None

    # ---- the console -----------------------------------------------------------------

    def read_console(self):
        data = self.console.read(65536)
        self.output += data
        self.transcript += data
        return data

    def expect(self, pattern, timeout=15):
        """Waits until the console output since the last mark matches pattern
        (bytes regex); returns the match and moves the mark past it."""
        regex = re.compile(pattern if isinstance(pattern, bytes) else pattern.encode(), re.S)

        def found():
            self.read_console()
            if not self.alive():
                raise AssertionError("tarnwick ended: " + self.stderr())
            return regex.search(self.output)
        try:
            match = wait_for(found, timeout, repr(pattern))
        except AssertionError:
            raise AssertionError("no %r in the console output:\n%s\nstderr:\n%s"
                                 % (pattern, self.output.decode(errors="replace"), self.stderr()))
        self.output = self.output[match.end():]
        return match

    def send(self, text):
        self.console.write(text.encode() if isinstance(text, str) else text)

    def enter_repl(self, timeout=30):
        """Gets to the REPL's prompt from whatever runs: Ctrl-C stops a program,
        any key leaves the wait; repeated until the prompt shows."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.send("\x03\r")
            try:
                return self.expect(">>> ", timeout=0.5)
            except AssertionError:
                pass
        raise AssertionError("no REPL prompt:\n" + self.output.decode(errors="replace"))

    # ---- the drive ---------------------------------------------------------------------

    @property
    def disk_img(self):
        return os.path.join(self.mount, "disk.img")

    @property
    def part_img(self):
        return os.path.join(self.mount, "part1.img")

    def volume(self):
        """The mtools name of the live drive's volume: the whole disk past its table."""
        return self.disk_img + "@@512"

    def wait_for_export(self, timeout=15):
        wait_for(lambda: os.path.exists(self.disk_img), timeout, "the drive export")

    def put_file(self, name, data, volume=None, check=True):
        """Copies data onto the drive as name (mcopy, which syncs as it closes)."""
        local = os.path.join(self.dir, "upload.tmp")
        with open(local, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return mtools("mcopy", "-o", "-i", volume or self.volume(), local, "::" + name, check=check)

    def get_file(self, name, volume=None):
        local = os.path.join(self.dir, "download.tmp")
        mtools("mcopy", "-o", "-n", "-i", volume or self.volume(), "::" + name, local)
        with open(local, "rb") as f:
            return f.read()


def prepared_board(files):
    """A board whose drive was formatted by the firmware and then given files
    (name -> text) while the simulator was stopped; not started."""
    board = Board()
    board.start()
    board.expect(r"code\.py output:")
    board.stop()
    for name, text in files.items():
        board.put_file(name, text, volume=board.flash)
    return board
