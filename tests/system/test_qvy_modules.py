#!/usr/bin/python3
"""Compiled modules as a user ships them: compiled on the host with
`build/quorrel --compile`, copied to the running board's drive with mtools
(without their source, one of them into /lib), and imported by the code.py
saved after them; a damaged .qvy gives its ValueError on the console, and the
board carries on."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import BUILD, Board, mtools  # noqa: E402

QUORREL = os.path.abspath(os.path.join(BUILD, "quorrel"))

GREET = '''
class Greeter:
    def __init__(self, name):
        self.name = name

    def __call__(self, *others, sep=", "):
        return "hello " + sep.join((self.name,) + others)


def squares(n):
    for i in range(n):
        yield i * i


BIG = 2 ** 70
'''

TOOLS = '''
def total(values):
    return sum(values, 0.5)
'''

CODE = '''
import greet, tools
print("greet from", greet.__file__, "tools from", tools.__file__)
print(greet.Greeter("board")("host", "drive"), list(greet.squares(5)), greet.BIG, tools.total([1, 2]))
try:
    import broken
except ValueError as e:
    print("broken:", e)
print("done")
'''


def compiled(folder, name, source):
    path = os.path.join(folder, name + ".py")
    with open(path, "w") as f:
        f.write(source)
    subprocess.run([QUORREL, "--compile", path, "-o", os.path.join(folder, name + ".qvy")], check=True)
    with open(os.path.join(folder, name + ".qvy"), "rb") as f:
        return f.read()


class CompiledModulesOnTheDrive(unittest.TestCase):
    def test_modules_compiled_on_the_host_import_from_the_drive(self):
        with tempfile.TemporaryDirectory(prefix="qvy-system-") as folder:
            greet = compiled(folder, "greet", GREET)
            tools = compiled(folder, "tools", TOOLS)
        board = Board(files={"code.py": "print('first run')\n"}, drive_mount=True)
        self.addCleanup(board.close)
        board.start()
        board.wait_for_export()
        board.expect(b"first run")
        board.put_live("greet.qvy", greet)
        mtools("mmd", "-D", "s", "-i", board.volume(), "::lib", check=False)
        board.put_live("lib/tools.qvy", tools)
        board.put_live("broken.qvy", greet[:len(greet) // 2])
        board.put_live("code.py", CODE)
        board.expect(b"greet from greet.qvy tools from /lib/tools.qvy\r\n")
        board.expect(b"hello board, host, drive [0, 1, 4, 9, 16] 1180591620717411303424 3.5\r\n")
        board.expect(b"broken: truncated .qvy file\r\n")
        board.expect(b"done\r\n")
        # The board is still well: the REPL answers.
        board.repl()
        self.assertEqual(board.py_value("6 * 7"), 42)


if __name__ == "__main__":
    unittest.main()
