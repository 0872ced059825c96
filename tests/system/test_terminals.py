#!/usr/bin/python3
"""What a person sees on a real terminal, in tmux: a serial terminal program
(tio) attached to the board's pty, and build/tarnwick's own terminal mode
(make run) with its quit key restoring the terminal."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import DEADLINE, TARNWICK, Board  # noqa: E402

CODE_PY = "print('code says', 6 * 7)\n"
VERSION = "Vendrake Tarnwick 10.3.0-alpha.2 on 2026-05-15; RA6M5 Evaluation Kit with r7fa6m5bh3cfc"
# What a terminal shows when it did not take an escape sequence for one.
STRAY = re.compile(r"\x1b|\[2K|\[0G|\]0;|\ufffd|\\$")


class Tmux:
    """A tmux server of the test's own (its socket in the test's folder)
    running one command in a 100x40 pane."""

    def __init__(self, folder, command):
        self.base = ["tmux", "-S", os.path.join(folder, "tmux.sock")]
        self.run("new-session", "-d", "-x", "100", "-y", "40", "-c", folder, command)
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(self.base + list(args), check=True, capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.run("send-keys", *keys)

    def type(self, text):
        self.run("send-keys", "-l", text)

    def screen(self):
        """The pane's text with its history; tmux drops the spaces that end
        a line (">>> " shows as ">>>"), and trailing blank lines go too."""
        return self.run("capture-pane", "-p", "-S", "-200").rstrip("\n")

    def title(self):
        return self.run("display-message", "-p", "#{pane_title}").strip()

    def wait_for(self, pattern, after=0):
        """Waits until the screen, from the after-th match of pattern on,
        shows one more; returns the screen."""
        deadline = time.monotonic() + DEADLINE
        while True:
            screen = self.screen()
            if len(re.findall(pattern, screen, re.M)) > after:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("no %r on the screen:\n%s" % (pattern, screen))
            time.sleep(0.05)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


class SerialTerminal(unittest.TestCase):
    def test_tio_session(self):
        ticking = "i = 0\nwhile True:\n    i += 1\n    if i % 200000 == 0:\n        print('tick', i)\n"
        board = Board(files={"code.py": ticking})
        tmux = None
        try:
            board.start(attach=False)
            tmux = Tmux(board.folder, "tio %s" % board.pty)
            # tio attaches while code.py loops: Ctrl-C stops it; the wait
            # prompt, then Enter, gives the REPL.
            tmux.wait_for(r"^tick \d+$")
            tmux.keys("C-c")
            tmux.wait_for(r"^KeyboardInterrupt")
            tmux.wait_for(r"^Press any key")
            tmux.keys("Enter")
            tmux.wait_for(r"^>>>$")
            self.assertIn(VERSION, tmux.screen())
            tmux.type("print('x' * 3, 6 * 7)")
            tmux.keys("Enter")
            tmux.wait_for(r"^xxx 42$")
            tmux.type("while True: pass")
            tmux.keys("Enter", "Enter")
            tmux.wait_for(r"^\.\.\.$")
            tmux.keys("C-c")
            tmux.wait_for(r"^KeyboardInterrupt$", after=1)
            tmux.keys("C-d")
            tmux.wait_for(r"^Soft reboot\.$")
            screen = tmux.wait_for(r"^code\.py output:$", after=0)
            self.assertIsNone(STRAY.search(screen), screen)
            tmux.keys("C-t", "q")  # tio's quit
            self.assertTrue(board.alive())
        finally:
            if tmux:
                tmux.close()
            board.close()


class MakeRunTerminal(unittest.TestCase):
    def test_terminal_mode_view_and_quit_key(self):
        # The folder holds what make run's first boot made (the formatted
        # flash under its default name) with this test's code.py.
        board = Board(files={"code.py": CODE_PY})
        folder = board.folder
        shutil.move(board.flash, os.path.join(folder, "tarnwick-flash.bin"))
        tmux = None
        try:
            # The pane's shell notes the terminal's settings before and after.
            tmux = Tmux(folder, "stty -g > before; %s; echo $? > status; stty -g > after; exec sleep 600" % TARNWICK)
            screen = tmux.wait_for(r"^Press any key for the REPL, Ctrl-D to run the code again\.$")
            self.assertIn("tarnwick: the console is this terminal; Ctrl-] quits\n", screen)
            # Lines start at the left edge: the board's newlines are cooked
            # into CR LF for a raw terminal.
            self.assertRegex(screen, re.compile(r"^code\.py output:\ncode says 42\n\nCode has finished\.$", re.M))
            tmux.keys("Enter")
            tmux.wait_for(r"^>>>$")
            self.assertEqual(tmux.title(), "\U0001F40DREPL | 10.3.0-alpha.2")
            tmux.type("for i in range(2):")
            tmux.keys("Enter")
            tmux.type("print('row', i)")
            tmux.keys("Enter", "Enter", "Enter", "Enter")  # body, then the indented empty lines
            screen = tmux.wait_for(r"^row 1\n>>>$")
            self.assertIn(">>> for i in range(2):\n...     print('row', i)\n...\n...\n...\nrow 0\n", screen)
            self.assertIn(VERSION + "\n>>>", screen)
            self.assertIsNone(STRAY.search(screen), screen)
            tmux.keys("C-]")
            deadline = time.monotonic() + DEADLINE
            while not os.path.exists(os.path.join(folder, "after")):
                self.assertLess(time.monotonic(), deadline, tmux.screen())
                time.sleep(0.05)
            time.sleep(0.1)  # the shell finishes writing the file
            read = lambda name: open(os.path.join(folder, name)).read()  # noqa: E731
            self.assertEqual(read("status").strip(), "0")
            self.assertEqual(read("after"), read("before"))
            # The flash was the file of the working directory.
            self.assertIn(b"code says", subprocess.run(
                ["mtype", "-i", os.path.join(folder, "tarnwick-flash.bin"), "::/code.py"],
                capture_output=True).stdout)
        finally:
            if tmux:
                tmux.close()
            board.close()


if __name__ == "__main__":
    unittest.main()
