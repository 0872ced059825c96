#!/usr/bin/python3
"""Soft reboots clean up everything Python made: a hundred Ctrl-D reboots,
each run leaving objects, an unclosed file, a mounted volume and extra heap
areas behind, and the outer heap's use (the kernel log's line after every
run) does not grow."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import PROMPT_WAIT, REPL_PROMPT, Board  # noqa: E402

REBOOTS = 100

# Prints what an earlier run could have left (modules, sys.path, a name put
# in builtins, the RAM volume's files at /ram, the unclosed appends to
# count.txt), then leaves all of those behind again, with heap areas beyond
# the first taken from the outer heap.
CODE_PY = r"""
import builtins, os, sys, storage, marker
class RamDisk:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        return {4: len(self.data) // 512, 5: 512}.get(op, 0)
if 'ram' not in os.listdir('/'):
    os.mkdir('/ram')
print('state', sorted(sys.modules), sys.path, hasattr(builtins, 'kept'), os.listdir('/ram'),
      len(open('/count.txt').read()))
builtins.kept = sys.path.append('/gone')
open('/count.txt', 'a').write('c')
disk = RamDisk(128)
storage.VfsFat.mkfs(disk)
storage.mount(storage.VfsFat(disk), '/ram')
open('/ram/on_ram.txt', 'w').close()
big = [bytearray(3000) for i in range(40)]
"""

# The same at the REPL before each Ctrl-D.
REPL_LINE = "import builtins; builtins.kept = 1; f = open('/count.txt', 'a'); f.write('r'); junk = [bytearray(2000) for i in range(30)]"

FILES = {"boot.py": "import storage\nstorage.remount('/', readonly=False)\n",
         "lib/marker.py": "print('marker imported')\n",
         "code.py": CODE_PY, "count.txt": ""}

HEAP_LINE = re.compile(r"Outer heap in use after the run: (\d+) bytes")


class SoftReboot(unittest.TestCase):
    def test_hundred_reboots_leave_nothing_behind(self):
        board = Board(files=FILES)
        try:
            board.start()
            for i in range(REBOOTS + 1):
                text = board.expect(PROMPT_WAIT)
                # Each cycle adds one append from code.py and one from the REPL.
                self.assertIn(b"marker imported\r\nstate ['marker'] ['', '/', '/lib'] False [] %d\r\n" % (2 * i),
                              text, "cycle %d" % i)
                if i == REBOOTS:
                    break
                board.write(b"\r")
                board.expect(REPL_PROMPT)
                board.run_line(REPL_LINE)
                board.write(b"\x04")
                board.expect(b"Soft reboot.")
            board.stop()
            self.assertEqual(board.read_file("count.txt"), b"cr" * REBOOTS + b"c")
            with open(os.path.join(board.folder, "kernel.log")) as log:
                used = [int(m.group(1)) for m in HEAP_LINE.finditer(log.read())]
        finally:
            board.close()
        # boot.py, then code.py and the REPL per cycle, then the last code.py.
        self.assertEqual(len(used), 1 + 2 * REBOOTS + 1)
        # What stays after a run (the drive's cache, while a finaliser's
        # write waits in it) is the same after every run of its kind.
        for kind, figures in (("code.py", used[1::2]), ("REPL", used[2::2])):
            self.assertEqual(set(figures), {figures[0]}, "%s runs: %r" % (kind, used))
            self.assertLess(figures[0], 8192, used)

if __name__ == "__main__":
    unittest.main()
