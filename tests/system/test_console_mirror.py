#!/usr/bin/python3
"""The console mirrored on a display: build/tarnwick runs in a tmux pane as
wide and high as the display terminal's scroll area (53 x 19 for the
default 320x240 panel and the built-in font), code.py makes the display, and
a REPL session typed into the pane must leave the display terminal showing
the same lines as tmux's own terminal emulator shows in the pane, line for
line, including wrapped lines and scrolling; the status line shows what the
pane's title shows. The display terminal's cells are read back from Python
through displayio.TARNWICK_TERMINAL. (No tab is typed: the display
terminal writes four spaces for one, where tmux moves to the next tab stop.)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import DEADLINE, TARNWICK, BoardTimeout, _template_image  # noqa: E402

COLUMNS, ROWS = 53, 19
CODE = """import board, displayio, fourwire, busdisplay
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D9, reset=board.D8)
display = busdisplay.BusDisplay(bus, b"", width=320, height=240)
print("display ready")
"""
SNAPSHOT = ("g = displayio.TARNWICK_TERMINAL[0]; s = displayio.TARNWICK_TERMINAL[2]; "
            "snap = [''.join(chr(g[x, y] + 32) for x in range(g.width)) for y in range(g.height)]; "
            "title = ''.join(chr(s[x, 0] + 32) for x in range(s.width))")


class MirrorInTmux(unittest.TestCase):
    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.folder = tempfile.mkdtemp(prefix="tarnwick-mirror-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.socket = os.path.join(self.folder, "tmux.sock")
        flash = os.path.join(self.folder, "flash.bin")
        shutil.copy(_template_image(), flash)
        code = os.path.join(self.folder, "code.py")
        with open(code, "w") as f:
            f.write(CODE)
        subprocess.run(["mcopy", "-o", "-i", flash, code, "::code.py"], check=True, capture_output=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        command = "%s --flash flash.bin --drive-mount '' --log kernel.log" % TARNWICK
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", self.folder, command)
        self.addCleanup(self.tmux, "kill-server")
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("resize-window", "-x", str(COLUMNS), "-y", str(ROWS))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args), capture_output=True,
                              text=True).stdout

    def wait_for(self, text, history=False):
        deadline = time.monotonic() + DEADLINE
        while True:
            pane = self.tmux("capture-pane", "-p", "-J", "-S", "-") if history else self.tmux("capture-pane", "-p")
            if text in pane:
                return pane
            if time.monotonic() > deadline:
                raise BoardTimeout("no %r in the pane:\n%s" % (text, pane))
            time.sleep(0.02)

    def type_line(self, line):
        # Typed a few characters at a time, as a person would paste them.
        for i in range(0, len(line), 16):
            self.tmux("send-keys", "-l", line[i:i + 16])
        self.tmux("send-keys", "Enter")

    def prompt_count(self):
        # Prompts begin their line: a printed row that quotes one ("<>>> ...>")
        # must not count, or a line's output is taken as done half way.
        history = self.tmux("capture-pane", "-p", "-J", "-S", "-").split("\n")
        return sum(1 for line in history if line.startswith(">>>"))

    def run_line(self, line):
        before = self.prompt_count()
        self.type_line(line)
        deadline = time.monotonic() + DEADLINE
        while self.prompt_count() <= before:
            if time.monotonic() > deadline:
                raise BoardTimeout("no prompt after %r" % line)
            time.sleep(0.02)

    def test_the_display_shows_what_the_terminal_shows(self):
        self.assertEqual(self.tmux("display", "-p", "#{pane_width}x#{pane_height}").strip(), "%dx%d" % (COLUMNS, ROWS))
        self.wait_for("Press any key")
        self.tmux("send-keys", "Enter")
        self.wait_for(">>>")
        self.run_line("import displayio")
        self.run_line("_ = [print('line', i, 'x' * (i * 3)) for i in range(24)]")
        self.run_line("print('no tab here', end=''); print(); 'a long expression ' * 4")
        self.run_line(SNAPSHOT)
        pane = self.tmux("capture-pane", "-p").split("\n")[:ROWS]
        title = self.tmux("display", "-p", "#{pane_title}").strip()
        self.run_line("_ = [print('<' + r + '>') for r in snap]")
        self.run_line("print('<' + title + '>')")
        history = self.tmux("capture-pane", "-p", "-J", "-S", "-").split("\n")
        printed = [line[1:-1] for line in history if line.startswith("<") and line.endswith(">")]
        snap, shown_title = printed[-ROWS - 1:-1], printed[-1]
        self.assertEqual(len(snap), ROWS)
        # The scroll area shows its rows from the grid's top-left row on; the
        # bottom line is the cursor row, empty when the snapshot was taken,
        # where the pane has since drawn the prompt.
        expected = [row.rstrip() for row in pane[:ROWS - 1]]
        for start in range(ROWS):
            rows = [snap[(start + i) % ROWS].rstrip() for i in range(ROWS)]
            if rows[:ROWS - 1] == expected and rows[-1] == "":
                break
        else:
            self.fail("the display terminal shows\n%s\nthe pane shows\n%s" % ("\n".join(snap), "\n".join(pane)))
        self.assertIn("line 23 " + "x" * 20, "\n".join(expected))
        # The status line: the pane's title, less the snake the font lacks.
        self.assertEqual(shown_title.strip(), title.replace("\U0001F40D", ""))
        self.assertIn("REPL", shown_title)


if __name__ == "__main__":
    unittest.main()
