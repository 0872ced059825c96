"""A simulated board for the system tests: build/tarnwick with its console on
a pseudo-terminal, in a temporary folder of its own.

The first board of a run formats a blank flash image once (the firmware's own
first boot); every board then starts from a copy of it, with the test's files
written into the image by mtools while the simulator is stopped. Waits are
for output, with deadlines, never for fixed times.
"""

import fcntl
import os
import re
import select
import shutil
import subprocess
import tempfile
import termios
import time

BUILD = os.environ.get("TARNWICK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
TARNWICK = os.path.abspath(os.path.join(BUILD, "tarnwick"))
REMOTE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tarnwick-remote"))

PROMPT_WAIT = b"Press any key"
REPL_PROMPT = b">>> "
DEADLINE = float(os.environ.get("TARNWICK_TEST_DEADLINE", "20"))


# The status bar's terminal-title sequence, which may come between any two
# pieces of output; expect() looks at the text without it.
TITLE_RE = re.compile(rb"\x1b\]0;[^\x1b\x07]*(?:\x1b\\|\x07)")


class BoardTimeout(AssertionError):
    pass


MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0", LC_ALL="C.UTF-8")


def mtools(*args, check=True):
    """Runs an mtools command; its result, stdout and stderr together as text."""
    result = subprocess.run(args, env=MTOOLS_ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and result.returncode != 0:
        raise AssertionError(" ".join(args) + " failed:\n" + result.stdout)
    return result


def _is_mounted(path):
    path = os.path.realpath(path)
    with open("/proc/mounts") as mounts:
        return any(line.split()[1] == path for line in mounts)


def _template_image():
    """A flash image the firmware has formatted, made once per build of the
    firmware: a rebuilt tarnwick may format differently, so the image is
    remade when it is older than the program."""
    path = os.path.join(BUILD, "system-test-flash.bin")
    lock = open(path + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(TARNWICK):
            with tempfile.TemporaryDirectory() as tmp:
                board = Board(tmp, files=None, flash_from=None)
                board.start()
                board.expect(PROMPT_WAIT)
                board.stop()
                shutil.copy(os.path.join(tmp, "flash.bin"), path + ".new")
                os.rename(path + ".new", path)
        return path
    finally:
        lock.close()


class Board:
    """One simulated board. files: {drive path: bytes, str, or None to
    remove it} written into the drive before it starts (code.py gets an
    empty file unless given); env: variables added to the simulator's
    environment."""

    def __init__(self, folder=None, files=None, flash_from="template", drive_mount=False, args=(), env=None):
        self._tmp = None
        if folder is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="tarnwick-test-")
            folder = self._tmp.name
        self.folder = folder
        self.flash = os.path.join(folder, "flash.bin")
        self.mount = os.path.join(folder, "drive") if drive_mount else ""
        self.args = list(args)
        self.env = None if env is None else dict(os.environ, **env)  # the simulator's environment
        self.proc = None
        self.fd = None
        self.output = b""  # everything read so far
        self.seen = 0      # where the next expect starts looking
        if flash_from == "template":
            shutil.copy(_template_image(), self.flash)
            self.write_files({"code.py": ""} if files is None else files)

    # ---- the drive image (only while stopped) ----

    def write_files(self, files):
        for name, data in files.items():
            if data is None:
                subprocess.run(["mdel", "-i", self.flash, "::/" + name.strip("/")], capture_output=True)
                continue
            local = os.path.join(self.folder, "upload.tmp")
            with open(local, "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
            parts = name.strip("/").split("/")
            for i in range(1, len(parts)):
                subprocess.run(["mmd", "-D", "s", "-i", self.flash, "::/" + "/".join(parts[:i])],
                               capture_output=True)
            subprocess.run(["mcopy", "-o", "-i", self.flash, local, "::/" + "/".join(parts)], check=True,
                           capture_output=True)
            os.remove(local)

    def read_file(self, name):
        return subprocess.run(["mtype", "-i", self.flash, "::/" + name.strip("/")], check=True,
                              capture_output=True).stdout

    # ---- the live drive (drive_mount=True, while running) ----

    @property
    def disk_img(self):
        return os.path.join(self.mount, "disk.img")

    @property
    def part_img(self):
        return os.path.join(self.mount, "part1.img")

    def volume(self):
        """The mtools name of the live drive's volume: the disk past its partition table."""
        return self.disk_img + "@@512"

    def wait_for_export(self, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.disk_img):
            if time.monotonic() > deadline:
                raise BoardTimeout("no drive export at %s" % self.mount)
            time.sleep(0.01)

    def put_live(self, name, data, check=True):
        """Saves data as name on the live drive, as a host does (mcopy's close syncs)."""
        local = os.path.join(self.folder, "upload.tmp")
        with open(local, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return mtools("mcopy", "-o", "-i", self.volume(), local, "::" + name, check=check)

    def get_live(self, name):
        local = os.path.join(self.folder, "download.tmp")
        mtools("mcopy", "-o", "-n", "-i", self.volume(), "::" + name, local)
        with open(local, "rb") as f:
            return f.read()

    # ---- running ----

    def start(self, attach=True):
        """attach=False leaves the console to another client (self.pty)."""
        cmd = [TARNWICK, "--console", "pty", "--flash", self.flash, "--drive-mount", self.mount,
               "--log", os.path.join(self.folder, "kernel.log"), "--seed", "1"] + self.args
        self.proc = subprocess.Popen(cmd, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=self.env)
        line = self.proc.stdout.readline().decode()
        m = re.match(r"console: (\S+)", line)
        if not m:
            raise AssertionError("no console path from tarnwick: %r %r" % (line, self.proc.stderr.read()))
        self.pty = m.group(1)
        m = re.match(r"data: (\S+)", self.proc.stdout.readline().decode())
        self.data_pty = m and m.group(1)
        return self.attach() if attach else self

    def attach(self):
        """Opens the console pty, as a serial program does."""
        self.fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = attrs[1] = attrs[3] = 0  # raw: no input, output or line processing
        attrs[6][termios.VMIN] = 1
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        return self

    def stop(self):
        if getattr(self, "_harness", None) is not None:
            self._harness_in.close()
            self._harness.close()
            self._harness = None
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc is not None:
            self.proc.stdout.close()
            self.proc.stderr.close()
        self.proc = None
        if self.mount:
            # The export goes with the firmware process (its helper unmounts
            # it); a mount that stays would keep the folder from being removed.
            deadline = time.monotonic() + 5
            while _is_mounted(self.mount) and time.monotonic() < deadline:
                time.sleep(0.01)
            if _is_mounted(self.mount):
                subprocess.run(["fusermount3", "-uz", self.mount], capture_output=True)

    def close(self):
        self.stop()
        if self._tmp is not None:
            self._tmp.cleanup()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    # ---- console ----

    def write(self, data):
        if isinstance(data, str):
            data = data.encode()
        while data:
            try:
                n = os.write(self.fd, data)
                data = data[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1)

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                piece = os.read(self.fd, 65536)
            except (BlockingIOError, OSError):
                return b""
            self.output += piece
            return piece
        return b""

    def expect(self, pattern, timeout=DEADLINE):
        """Waits for pattern (bytes, or a compiled regex) after what earlier
        expects took; returns the text up to and including it."""
        deadline = time.monotonic() + timeout
        while True:
            rest = self.text()[self.seen:]
            if isinstance(pattern, bytes):
                at = rest.find(pattern)
                end = at + len(pattern) if at >= 0 else -1
            else:
                m = pattern.search(rest)
                end = m.end() if m else -1
            if end >= 0:
                self.seen += end
                return rest[:end]
            if time.monotonic() > deadline:
                raise BoardTimeout("no %r within %.0f s; the console showed: %r" % (pattern, timeout, rest[-400:]))
            if not self.alive():
                self._read_some(0.1)
                if self.text()[self.seen:] == rest:
                    # Its stderr says why (a sanitizer's report, a fault).
                    why = self.proc.stderr.read().decode(errors="replace")[-3000:] if self.proc else ""
                    raise AssertionError("tarnwick ended (%s) waiting for %r: %r\n%s" % (
                        self.proc and self.proc.poll(), pattern, rest[-400:], why))
            self._read_some(min(0.2, max(0.0, deadline - time.monotonic())))

    def text(self):
        """The console's output so far, without status-bar titles."""
        return TITLE_RE.sub(b"", self.output)

    def drain(self):
        """Takes everything sent so far as seen."""
        while self._read_some(0):
            pass
        self.seen = len(self.text())

    def recover(self, attempts=20):
        """From any state (a running program, the wait, paste mode, the raw
        REPL) back to a friendly prompt that answers."""
        for _ in range(attempts):
            self.drain()
            self.write(b"\x03\x02\r")
            try:
                self.sync(timeout=2)
                return
            except AssertionError:
                self.write(b"\x04\x03")
        raise AssertionError("the REPL does not come back: %r" % self.text()[-400:])

    def sync(self, timeout=None):
        """Abandons any line and waits until the REPL has answered everything sent."""
        self._syncs = getattr(self, "_syncs", 0) + 1
        self.write("\x03'sy' + 'nc%d'\r" % self._syncs)
        self.expect(b"'sync%d'\r\n>>> " % self._syncs, *(() if timeout is None else (timeout,)))

    def repl(self):
        """From the wait after code.py (or a running code.py) to a fresh prompt."""
        self.expect(PROMPT_WAIT)
        self.write(b"\r")
        self.expect(REPL_PROMPT)
        return self

    # ---- the board harness (pins, buses and device models) ----

    def control(self, **request):
        """Sends one request to the board harness; its answer (a dict). Raises
        when the harness answers with an error."""
        import json
        import socket
        sock = getattr(self, "_harness", None)
        if sock is None:
            path = os.path.join(self.folder, "tarnwick-harness.sock")
            deadline = time.monotonic() + DEADLINE
            while True:
                try:
                    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    sock.connect(path)
                    break
                except OSError:
                    sock.close()
                    if time.monotonic() > deadline:
                        raise BoardTimeout("no harness socket at %s" % path)
                    time.sleep(0.01)
            self._harness = sock
            self._harness_in = sock.makefile("rb")
        sock.sendall(json.dumps(request).encode() + b"\n")
        answer = json.loads(self._harness_in.readline())
        if not answer.get("ok"):
            raise AssertionError("harness refused %r: %s" % (request, answer.get("error")))
        return answer

    def exec_py(self, code, timeout=DEADLINE):
        """Runs code (statements with real newlines and indents) at the REPL
        prompt; what it printed. A traceback raises AssertionError."""
        out = self.run_line("exec(%r)" % code, timeout).decode().replace("\r\n", "\n")
        if "Traceback" in out:
            raise AssertionError(out)
        return out

    def py_value(self, expr, timeout=DEADLINE):
        """The value of a Python expression on the board (its repr, read back)."""
        import array
        return eval(self.exec_py("print(repr(%s))" % expr, timeout).strip(),
                    {"bytearray": bytearray, "array": array.array})

    def py_error(self, statement, timeout=DEADLINE):
        """The exception statement raises on the board: "Type errno" or
        "Type", or "no error"."""
        body = "\n".join("    " + line for line in statement.split("\n"))
        out = self.exec_py("try:\n%s\nexcept Exception as _exc:\n    print(type(_exc).__name__, "
                           "getattr(_exc, 'errno', ''))\nelse:\n    print('no error')" % body, timeout)
        return out.strip().split("\n")[-1].strip()

    def run_line(self, line, timeout=DEADLINE):
        """Types a line at the prompt; returns what it printed before the next prompt."""
        self.write(line + "\r")
        text = self.expect(REPL_PROMPT, timeout)
        echo = (line + "\r\n").encode()
        return text[text.find(echo) + len(echo) if echo in text else 0:-len(REPL_PROMPT)]
