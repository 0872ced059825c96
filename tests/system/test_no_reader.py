#!/usr/bin/python3
"""A console nobody reads: a program that prints a mebibyte as fast as it can
neither hangs the firmware nor loses the REPL once a reader comes back."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import DEADLINE, Board  # noqa: E402

HEAP_LINE = "Outer heap in use after the run"


def read(path):
    with open(path) as f:
        return f.read()

# Prints 1 MiB, then notes on the drive that it got to the end.
CODE_PY = """
line = 'x' * 1023
for i in range(1024):
    print(line)
with open('/done.txt', 'w') as f:
    f.write('printed')
"""
FILES = {"boot.py": "import storage\nstorage.remount('/', readonly=False)\n", "code.py": CODE_PY}


class NoReader(unittest.TestCase):
    def test_mebibyte_to_a_console_nobody_reads(self):
        board = Board(files=FILES)
        try:
            board.start(attach=False)
            log = os.path.join(board.folder, "kernel.log")
            # The run's end shows in the kernel log (the outer heap's line
            # after boot.py and after code.py) while nobody reads.
            deadline = time.monotonic() + DEADLINE
            while len(re.findall(HEAP_LINE, read(log))) < 2:
                self.assertLess(time.monotonic(), deadline, read(log))
                self.assertTrue(board.alive())
                time.sleep(0.05)
            board.attach()
            board.recover()
            self.assertEqual(board.run_line("print(open('/done.txt').read())"), b"printed\r\n")
            # The port counted what it dropped, and said so once a reader took bytes again.
            dropped = [int(n) for n in re.findall(r"cdc_acm_0: (\d+) bytes dropped", read(log))]
            self.assertTrue(dropped and dropped[-1] > 1000000, dropped)
            self.assertIn(b"2", board.run_line("1+1"))
        finally:
            board.close()

if __name__ == "__main__":
    unittest.main()
