#!/usr/bin/python3
"""The status bar: a terminal-title sequence on the console saying what runs.
A terminal that understands it (tmux, running the simulator with the
console in its pane) shows the text as the pane's title and none of the
sequence in the pane; on the console's pseudo-terminal the bytes are checked
as they come, also with supervisor.status_bar.console switched off."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import DEADLINE, PROMPT_WAIT, REPL_PROMPT, TARNWICK, Board, BoardTimeout, _template_image  # noqa: E402

SNAKE = "\U0001F40D"
VERSION = " | 10.3.0-alpha.2"
TITLE = b"\x1b]0;" + SNAKE.encode() + b"%s" + VERSION.encode() + b"\x1b\\"
CLEAR = b"\x1b]0;\x1b\\"


class InTmux(unittest.TestCase):
    """build/tarnwick in a tmux pane of a private tmux server, its console
    being the pane's terminal."""

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.folder = tempfile.mkdtemp(prefix="tarnwick-tmux-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.socket = os.path.join(self.folder, "tmux.sock")
        flash = os.path.join(self.folder, "flash.bin")
        shutil.copy(_template_image(), flash)
        code = os.path.join(self.folder, "code.py")
        with open(code, "w") as f:
            f.write('input()\nprint(1 / 0)\n')
        subprocess.run(["mcopy", "-o", "-i", flash, code, "::code.py"], check=True, capture_output=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        command = "%s --flash flash.bin --drive-mount '' --log kernel.log" % TARNWICK
        self.tmux("new-session", "-d", "-x", "100", "-y", "40", "-c", self.folder, command)
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args), capture_output=True,
                              text=True).stdout

    def pane(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, text, title):
        deadline = time.monotonic() + DEADLINE
        while True:
            pane = self.pane()
            shown = self.tmux("display", "-p", "#{pane_title}").rstrip("\n")
            if text in pane and shown == title:
                return pane
            if time.monotonic() > deadline:
                raise BoardTimeout("no %r with title %r; title %r, pane:\n%s" % (text, title, shown, pane))
            time.sleep(0.02)

    def test_the_pane_title_follows_what_runs_and_the_pane_shows_no_sequence(self):
        panes = [self.wait_for("code.py output:", SNAKE + "code.py" + VERSION)]
        self.tmux("send-keys", "Enter")  # input() returns; the division fails on line 2
        panes.append(self.wait_for("Press any key", SNAKE + "2@code.py ZeroDivisionError" + VERSION))
        self.tmux("send-keys", "Enter")
        panes.append(self.wait_for("\n>>>", SNAKE + "REPL" + VERSION))  # the pane drops trailing spaces
        for pane in panes:
            for stray in ("\x1b", "]0;", SNAKE, "\ufffd"):
                self.assertNotIn(stray, pane)
            self.assertNotIn("| 10.3.0", pane)


class OnThePty(unittest.TestCase):
    def test_title_bytes_and_the_console_switch(self):
        code = ('import supervisor\nprint("first")\nsupervisor.status_bar.console = False\nprint("switched")\n')
        with Board(files={"code.py": code}) as board:
            board.expect(PROMPT_WAIT)
            out = board.output
            running = out.index(TITLE % b"code.py")
            first = out.index(b"first")
            self.assertLess(running, first)
            # Switching the console off clears the title once; nothing more
            # comes, not even when the REPL starts.
            self.assertEqual(out[first:].count(b"\x1b]0;"), 1, out[first:])
            self.assertIn(b"first\r\n" + CLEAR + b"switched", out)
            board.write(b"\r")
            board.expect(REPL_PROMPT)
            self.assertNotIn(b"\x1b]0;", board.output[len(out):])
            board.run_line("import supervisor")
            self.assertEqual(board.run_line("supervisor.status_bar.console"), b"False\r\n")
            # Back on: the title shows what runs now.
            before = len(board.output)
            board.run_line("supervisor.status_bar.console = True")
            self.assertIn(TITLE % b"REPL", board.output[before:])
            # The display side switches on its own, without touching the console.
            before = len(board.output)
            self.assertEqual(board.run_line("supervisor.status_bar.display = False; supervisor.status_bar.display"),
                             b"False\r\n")
            self.assertIn(TITLE % b"REPL", board.output[before:])

    def test_boot_py_output_keeps_no_title(self):
        with Board(files={"boot.py": 'print("from boot")\n', "code.py": ""}) as board:
            board.expect(PROMPT_WAIT)
            board.write(b"\r")
            board.expect(REPL_PROMPT)
            self.assertEqual(board.run_line("t = open('/boot_out.txt').read(); 'from boot' in t, '\\x1b' in t"),
                             b"(True, False)\r\n")


if __name__ == "__main__":
    unittest.main()
