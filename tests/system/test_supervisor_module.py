#!/usr/bin/python3
"""The supervisor module from the REPL, and settings.toml as programs and
the run cycle read it: typed values, os.getenv, and the heap and Python
stack sizes taking effect at the next run. The module is the board's own,
so the expected answers are written here rather than taken from CPython."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import Board  # noqa: E402

SETTINGS = ('# the board reads these one key at a time\n'
            'FLAG = true\nRATIO = 1.5\nLOW = -inf\nMASK = 0x10\nNAME = "caf\\u00e9 \\"x\\""\n'
            'WORDS = value with spaces   \nBAD = hello\nLONG = 1234567890123456\n'
            '[section]\nHIDDEN = 1\n')

# (line typed at the prompt, what it prints)
CASES = [
    ("supervisor.SafeModeReason", b""),
    ("supervisor.RunReason.AUTO_RELOAD, supervisor.runtime.run_reason",
     b"(supervisor.RunReason.AUTO_RELOAD, supervisor.RunReason.STARTUP)\r\n"),
    ("r = supervisor.runtime; (r.usb_connected, r.serial_connected, r.serial_bytes_available, r.ble_workflow, r.display)",
     b"(False, True, 0, False, None)\r\n"),
    ("r.rgb_status_brightness = 0; r.rgb_status_brightness", b"0\r\n"),
    ("r.rgb_status_brightness = 256", b"ValueError: brightness must be 0-255\r\n"),
    ("r.ble_workflow = True", b"NotImplementedError: the board has no BLE\r\n"),
    ("r.safe_mode_reason", b"NotImplementedError: safe_mode_reason is not available\r\n"),
    ("r.display = 5", b"TypeError: display must be of type NoneType, not int\r\n"),
    ("r.autoreload = 0; r.autoreload", b"False\r\n"),
    ("r.autoreload = 'yes'; r.autoreload", b"True\r\n"),
    # A fresh board has been up for a moment: ticks_ms starts 65536 ms
    # before the 2**29 wrap.
    ("0 < supervisor.ticks_ms() - (2**29 - 65536) < 60000", b"True\r\n"),
    ("supervisor.get_previous_traceback().splitlines()[-1]", b"'ZeroDivisionError: division by zero'\r\n"),
    ("[supervisor.get_setting(k) for k in ('FLAG', 'RATIO', 'LOW', 'MASK', 'NAME')]",
     "[True, 1.5, -inf, 16, 'caf\u00e9 \"x\"']\r\n".encode()),
    ("supervisor.get_setting('LONG'), supervisor.get_setting('HIDDEN', 7), supervisor.get_setting('NONE')",
     b"(1234568000000000.0, 7, None)\r\n"),
    # Unquoted text that is no bool or number is not a value.
    ("supervisor.get_setting('BAD', 5)", b"ValueError: invalid value\r\n"),
    ("supervisor.get_setting('WORDS')", b"ValueError: invalid value\r\n"),
    ("import os; os.getenv('WORDS'), os.getenv('NAME'), os.getenv('MASK'), os.getenv('HIDDEN', 'd')",
     "('value with spaces', 'caf\u00e9 \"x\"', '0x10', 'd')\r\n".encode()),
    ("supervisor.set_next_code_file('missing.py')", b"ValueError: file does not exist\r\n"),
    ("supervisor.set_next_code_file(5)", b"TypeError: filename must be of type str or NoneType, not int\r\n"),
    ("supervisor.set_next_code_file('code.py', working_directory='/nope')",
     b"ValueError: invalid working_directory\r\n"),
    ("supervisor.set_next_code_file(None)", b""),
    ("supervisor.reset_terminal(320, 240)", b"NotImplementedError: the board has no display terminal\r\n"),
    ("supervisor.set_usb_identification('x', pid=1)",
     b"NotImplementedError: the USB identification cannot be changed on this board\r\n"),
    ("supervisor.status_bar.console, supervisor.status_bar.display", b"(True, True)\r\n"),
]


class FromTheRepl(unittest.TestCase):
    def test_members(self):
        with Board(files={"code.py": "print(1 / 0)\n", "settings.toml": SETTINGS}) as board:
            board.repl()
            board.run_line("import supervisor")
            for line, expected in CASES:
                printed = board.run_line(line)
                # Of a traceback, only its last line.
                if printed.startswith(b"Traceback"):
                    printed = printed.splitlines(keepends=True)[-1]
                self.assertEqual(printed, expected, line)


class SizesFromSettings(unittest.TestCase):
    """TARNWICKY_PYSTACK_SIZE bounds the recursion depth; a larger
    TARNWICKY_HEAP_START_SIZE leaves less of the outer heap for the areas
    the heap grows by, so a large block that fits a grown heap by default
    no longer does. A host edit of settings.toml counts at the next run."""

    PROGRAM = ('def depth(n):\n    try:\n        return depth(n + 1)\n    except RuntimeError:\n        return n\n'
               'try:\n    block = bytearray(400000)\n    big = "fits"\nexcept MemoryError:\n    big = "no room"\n'
               'block = None\nprint("depth", depth(0), "block", big)\n')

    def test_the_next_run_uses_the_new_sizes(self):
        board = Board(files={"code.py": self.PROGRAM, "settings.toml": ""}, drive_mount=True)
        self.addCleanup(board.close)
        board.start()
        default = board.expect(b"block fits\r\n")
        board.wait_for_export()
        board.put_live("settings.toml", "TARNWICKY_PYSTACK_SIZE = 8192\nTARNWICKY_HEAP_START_SIZE = 100000\n")
        sized = board.expect(b"block no room\r\n")
        depth_default = int(default.split(b"depth ")[-1].split()[0])
        depth_sized = int(sized.split(b"depth ")[-1].split()[0])
        self.assertGreater(depth_sized, 3 * depth_default)
        # A bad value is explained and the default applies again.
        board.put_live("settings.toml", 'TARNWICKY_PYSTACK_SIZE = "8192"\n')
        text = board.expect(b"block fits\r\n")
        self.assertIn(b"settings.toml: the value of TARNWICKY_PYSTACK_SIZE is not used: invalid value", text)
        self.assertIn(b"depth %d " % depth_default, text)


if __name__ == "__main__":
    unittest.main()
