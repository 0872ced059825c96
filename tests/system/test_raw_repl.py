#!/usr/bin/python3
"""The raw REPL and raw paste as host tools drive them (pyserial and
tools/tarnwick-remote), and random bytes at the REPL."""

import os
import random
import select
import subprocess
import sys
import time
import unittest

import serial

sys.path.insert(0, os.path.dirname(__file__))
from board import REMOTE, REPL_PROMPT, Board  # noqa: E402

def select_wait(seconds):
    """Polling pause between looks at a file (no descriptor to wait on)."""
    select.select([], [], [], seconds)


FUZZ_SECONDS = float(os.environ.get("TARNWICK_FUZZ_SECONDS", "15"))


class RawRepl(unittest.TestCase):
    def test_raw_repl_framing_and_raw_paste_window(self):
        with Board() as board:
            board.repl()
            port = serial.Serial(board.pty, timeout=0.1)
            try:
                port.write(b"\x01")
                board.expect(b"raw REPL; CTRL-B to exit\r\n>")
                port.write(b"print(6 * 7)\x04")
                board.expect(b"OK42\r\n\x04\x04>")
                port.write(b"1/0\x04")
                self.assertIn(b"ZeroDivisionError", board.expect(b"\x04>"))
                # A 200 KB program, sent one window per grant: the board
                # grants another window after reading each 128 bytes.
                body = "".join("# %s\n" % ("filler %05d " % i) * 6 for i in range(2300))
                source = (body + "s = 'tail'\nprint('paste', len(s))\n").encode()
                self.assertGreater(len(source), 200000)
                port.write(b"\x05A\x01")
                board.expect(b"R\x01\x80\x00\x01")
                sent = 0
                grants = 0
                while sent < len(source):
                    board.write(source[sent:sent + 128])
                    sent += 128
                    if sent < len(source):
                        board.expect(b"\x01")
                        grants += 1
                board.write(b"\x04")
                board.expect(b"\x04paste 4\r\n\x04\x04>", timeout=60)
                self.assertEqual(grants, (len(source) - 1) // 128)
                port.write(b"\x02")
                board.expect(REPL_PROMPT)
            finally:
                port.close()

    def test_host_tool(self):
        files = {"code.py": "", "data.txt": "board data\n",
                 "boot.py": "import storage\nstorage.remount('/', readonly=False)\n"}
        with Board(files=files) as board:
            board.expect(b"Press any key")
            tool = [REMOTE, "-p", board.pty]

            def remote(*args):
                return subprocess.run(tool + list(args), capture_output=True, timeout=60, cwd=board.folder)

            self.assertEqual(remote("eval", "2 ** 10").stdout, b"1024\r\n")
            prog = os.path.join(board.folder, "prog.py")
            with open(prog, "w") as f:
                f.write("for i in range(3):\n    print('line', i)\n")
            self.assertEqual(remote("run", prog).stdout, b"line 0\r\nline 1\r\nline 2\r\n")
            with open(prog, "w") as f:
                f.write("print('before')\n1/0\n")
            result = remote("run", prog)
            self.assertEqual((result.returncode, result.stdout), (1, b"before\r\n"))
            self.assertIn(b"ZeroDivisionError", result.stderr)
            self.assertIn(b"data.txt", remote("ls").stdout)
            self.assertEqual(remote("cat", "data.txt").stdout, b"board data\n")
            blob = bytes(range(256)) * 9
            with open(os.path.join(board.folder, "blob.bin"), "wb") as f:
                f.write(blob)
            self.assertEqual(remote("put", "blob.bin", "copy.bin").returncode, 0)
            self.assertEqual(remote("cat", "copy.bin").stdout, blob)
            self.assertEqual(remote("rm", "copy.bin").returncode, 0)
            self.assertNotIn(b"copy.bin", remote("ls").stdout)
            # The board is left at the friendly REPL.
            board.drain()
            self.assertIn(b"3", board.run_line("1+2"))


class Robustness(unittest.TestCase):
    def test_random_bytes_at_both_repls(self):
        rng = random.Random(int(os.environ.get("TARNWICK_FUZZ_SEED", "1")))
        fragments = [b"\x1b", b"\x1b[", b"\x1bO", b"\x1b[3", b"\x1b[1~", b"\x1b[A", b"\x1b[B", b"\x05", b"\x05A",
                     b"\x01", b"\x02", b"\x04", b"\t", b"\x7f", b"\r", b"\xe2\x82", b"\xf0", b"\xc3\xa9", b"(",
                     b"'''", b"if 1:", b"    "]
        with Board() as board:
            board.repl()
            end = time.monotonic() + FUZZ_SECONDS
            rounds = 0
            while time.monotonic() < end:
                for _ in range(50):
                    if rng.random() < 0.5:
                        board.write(rng.choice(fragments))
                    else:
                        board.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8))))
                board.drain()
                rounds += 1
                self.assertTrue(board.alive())
            board.recover()
            self.assertIn(b"2", board.run_line("1+1"))
            self.assertGreater(rounds, 0)


if __name__ == "__main__":
    unittest.main()
