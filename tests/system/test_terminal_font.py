#!/usr/bin/python3
"""The display terminal's font and scale from settings.toml: the on-disk
font checked in at tools/fonts/terminal.lvfontbin (also the default path
/fonts/terminal.lvfontbin), a named font that is missing (falls back to the
default path, then to the built-in font), a damaged one, and the scale."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import Board  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
with open(os.path.join(ROOT, "tools", "fonts", "terminal.lvfontbin"), "rb") as f:
    FONT = f.read()

MAKE_DISPLAY = ("import board, displayio, fourwire, busdisplay; displayio.release_displays(); "
                "bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D9, reset=board.D8); "
                "display = busdisplay.BusDisplay(bus, b'', width=320, height=240); "
                "t = displayio.TARNWICK_TERMINAL; g = t[0]")
LAYOUT = "print(g.width, g.height, g.bitmap.width, g.bitmap.height, t.scale, len(t))"


def layout(files):
    with Board(files=dict(files, **{"code.py": ""})) as board:
        board.repl()
        board.run_line(MAKE_DISPLAY)
        return board.run_line(LAYOUT).decode().split()


class TerminalFont(unittest.TestCase):
    def test_fonts_and_scales(self):
        cases = [
            ({}, ["53", "19", "570", "12", "1", "3"]),  # the built-in font
            # The on-disk font at the default path: a cache of one cell per
            # character on the screen (53 x 20) or per cell its glyphs need
            # (886 glyph ids, 94 of them full width), whichever is less.
            ({"fonts/terminal.lvfontbin": FONT}, ["53", "19", str(6 * min(53 * 20, 886 + 94)), "12", "1", "3"]),
            ({"settings.toml": 'TARNWICKY_TERMINAL_FONT = "/my.bin"\n', "my.bin": FONT},
             ["53", "19", str(6 * min(53 * 20, 886 + 94)), "12", "1", "3"]),
            ({"settings.toml": 'TARNWICKY_TERMINAL_FONT = "/missing.bin"\n', "fonts/terminal.lvfontbin": FONT},
             ["53", "19", str(6 * min(53 * 20, 886 + 94)), "12", "1", "3"]),
            ({"settings.toml": 'TARNWICKY_TERMINAL_FONT = "/bad.bin"\n', "bad.bin": FONT[:300]},
             ["53", "19", "570", "12", "1", "3"]),
            ({"settings.toml": "TARNWICKY_TERMINAL_SCALE = 2\n"}, ["26", "9", "570", "12", "2", "3"]),
            ({"settings.toml": "TARNWICKY_TERMINAL_SCALE = 0\n"}, ["53", "19", "570", "12", "1", "3"]),
            ({"settings.toml": "TARNWICKY_TERMINAL_SCALE = 1000\n"}, ["1", "1", "570", "12", "53", "2"]),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)):
                self.assertEqual(layout(files), expected)


if __name__ == "__main__":
    unittest.main()
