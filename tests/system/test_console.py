#!/usr/bin/python3
"""The board's console as a user meets it: boot, code.py, Ctrl-C, the friendly
REPL's editing keys, history, completion, paste mode, soft reboot."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import PROMPT_WAIT, REPL_PROMPT, Board  # noqa: E402

ESC = "\x1b"
LEFT, RIGHT, UP, DOWN = ESC + "[D", ESC + "[C", ESC + "[A", ESC + "[B"


class BootAndRunCycle(unittest.TestCase):
    def test_code_py_output_then_wait_then_repl(self):
        with Board(files={"code.py": "print('hello', 6 * 7)\n"}) as board:
            board.expect(b"code.py output:\r\nhello 42\r\n")
            board.expect(PROMPT_WAIT)
            board.write(b"x")  # any key but Ctrl-D enters the REPL
            banner = board.expect(REPL_PROMPT)
            self.assertIn(b"Vendrake Tarnwick 10.3.0-alpha.2 on 2026-05-15; RA6M5 Evaluation Kit with r7fa6m5bh3cfc",
                          banner)

    def test_alternative_names_and_double_extension(self):
        # code.txt wins over code.py; a lone code.py.txt runs with a warning.
        with Board(files={"code.py": "print('py')\n", "code.txt": "print('txt')\n"}) as board:
            self.assertIn(b"code.txt output:\r\ntxt\r\n", board.expect(PROMPT_WAIT))
        with Board(files={"code.py": None, "code.py.txt": "print('double')\n"}) as board:
            text = board.expect(PROMPT_WAIT)
            self.assertIn(b"code.py.txt output:\r\ndouble\r\n", text)
            self.assertIn(b"two extensions", text)

    def test_ctrl_c_stops_code_and_ctrl_d_reruns_with_fresh_interpreter(self):
        code = "import sys\nprint('run', len(sys.modules))\nwhile True:\n    pass\n"
        with Board(files={"code.py": code}) as board:
            board.expect(b"run ")
            board.write(b"\x03")
            self.assertIn(b"KeyboardInterrupt", board.expect(PROMPT_WAIT))
            board.write(b"\r")
            board.expect(REPL_PROMPT)
            board.run_line("left_over = 1")
            board.write(b"\x04")  # soft reboot at an empty prompt: code.py again
            board.expect(b"Soft reboot.")
            board.expect(b"code.py output:\r\nrun ")
            board.write(b"\x03")
            board.repl()
            self.assertIn(b"NameError", board.run_line("left_over"))

    def test_ctrl_d_while_waiting_reruns_code(self):
        with Board(files={"code.py": "print('again')\n"}) as board:
            board.expect(PROMPT_WAIT)
            board.write(b"\x04")
            board.expect(b"code.py output:\r\nagain\r\n")
            board.expect(PROMPT_WAIT)

    def test_sys_exit_goes_to_repl_and_errors_name_their_line(self):
        with Board(files={"code.py": "print('a')\nraise SystemExit(3)\n"}) as board:
            board.expect(b"Code has finished.")
            board.expect(REPL_PROMPT)  # no wait: straight to the REPL
        with Board(files={"code.py": "x = 1\n\n1 / 0\n"}) as board:
            self.assertRegex(board.expect(PROMPT_WAIT),
                             re.compile(rb'File "code.py", line 3, in <module>\r\nZeroDivisionError'))

    def test_boot_py_output_is_kept_in_boot_out_txt(self):
        board = Board(files={"boot.py": "print('from boot')\n", "code.py": ""})
        try:
            board.start()
            board.expect(PROMPT_WAIT)
            board.stop()
            boot_out = board.read_file("boot_out.txt")
            self.assertIn(b"Board ID:renesas_ek_ra6m5", boot_out)
            self.assertIn(b"boot.py output:\r\nfrom boot\r\n", boot_out)
        finally:
            board.close()


class FriendlyRepl(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = Board().start()
        cls.board.repl()

    @classmethod
    def tearDownClass(cls):
        cls.board.close()

    def setUp(self):
        self.board.sync()

    def check(self, keys, want):
        got = self.board.run_line(keys)
        self.assertEqual(got.decode(errors="replace").split("\r\n")[-2], want, "keys %r" % keys)

    def test_editing_keys(self):
        # (keys typed before Enter, what the line then prints)
        cases = [
            ("'abc'" + LEFT * 2 + "X", "'abXc'"),
            ("'abc'" + LEFT * 3 + "\x7f", "'bc'"),                          # backspace
            ("'abc'" + LEFT * 3 + ESC + "[3~", "'ac'"),                        # delete
            ("1+2\x01" + "9", "93"),                                           # Ctrl-A home
            ("1+2" + ESC + "[H" + "8", "83"),
            ("1+2" + ESC + "OH" + "7", "73"),
            ("1+2" + ESC + "[1~" + "6", "63"),
            ("1+2" + ESC + "[7~" + "5", "53"),
            ("1+2\x01\x05" + "0", "21"),                                       # Ctrl-E end
            ("1+2\x01" + ESC + "[F" + "1", "22"),
            ("1+2\x01" + ESC + "OF" + "2", "23"),
            ("1+2\x01" + ESC + "[4~" + "3", "24"),
            ("1+2\x01" + ESC + "[8~" + "4", "25"),
            ("1+2\x01" + RIGHT * 2 + "9", "93"),
            ("'é'" + LEFT + "x", "'éx'"),                                      # one character, not one byte
            ("'a\x02\x04b'", "'ab'"),                                          # Ctrl-B, Ctrl-D ignored mid-line
            ("1+" + ESC + "[9~" + "2", "3"),                                   # an unknown sequence is dropped
        ]
        for keys, want in cases:
            self.check(keys, want)

    def test_ctrl_c_abandons_the_line(self):
        self.board.write("1+1\x03")
        self.board.expect(REPL_PROMPT)
        self.check("2+2", "4")

    def test_history(self):
        for i in range(10):
            self.board.run_line("%d*10" % i)
        self.board.run_line("9*10")  # the same again is not stored twice
        self.check(UP * 12, "20")      # the oldest of eight, and no further
        # Now 2*10 (just run), 9*10, 8*10 ...
        self.check(UP * 3, "80")
        self.check(UP * 3 + DOWN, "20")

    def test_tab_completion(self):
        self.board.write("imp\t")
        self.board.expect(b"import ")
        self.board.write("\x03")
        self.board.expect(REPL_PROMPT)
        # Typed indentation turns the automatic one off: one empty line ends it.
        self.board.run_line("class K:\r    alpha = 1\r    beta = 2\r")
        self.board.write("K.\t")
        listing = self.board.expect(b"beta")
        self.assertRegex(listing, re.compile(rb"\r\nalpha {11}beta$"))  # 16-column slots
        self.board.write("al\t\r")
        self.board.expect(b"K.alpha\r\n1\r\n>>> ")

    def test_auto_indent_and_compound_statements(self):
        self.board.write("if True:\r")
        self.board.expect(b"...     ")
        self.board.write("print('in')\r")
        self.board.expect(b"...     ")
        self.board.write("\r")
        self.board.expect(b"...     ")
        self.board.write("\r")
        self.board.expect(b"... ")
        self.board.write("\r")
        self.assertIn(b"in\r\n", self.board.expect(REPL_PROMPT))
        # Backspace takes a whole level of indentation.
        self.board.write("for i in range(2):\r\x7fprint(i)\r\r")
        self.assertIn(b"SyntaxError", self.board.expect(REPL_PROMPT))

    def test_paste_mode(self):
        self.board.write("\x05")
        self.board.expect(b"paste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
        self.board.write("def f():\r    return 'pasted'\r\rprint(f())\r\x04")
        self.assertIn(b"pasted\r\n", self.board.expect(REPL_PROMPT))
        self.board.write("\x05print('dropped')\x03")
        self.assertNotIn(b"dropped\r\n", self.board.expect(REPL_PROMPT).split(b"=== ")[-1])

    def test_exceptions_at_the_prompt(self):
        self.assertIn(b"ZeroDivisionError", self.board.run_line("1/0"))
        self.assertIn(b"SyntaxError", self.board.run_line("1 +"))
        # A __repr__ that raises while its exception is printed.
        self.board.run_line("class E(Exception):\r    def __str__(self): raise ValueError\r")
        self.assertIn(b"E", self.board.run_line("raise E()"))
        self.check("'still here'", "'still here'")


class KeyboardInterrupt_(unittest.TestCase):
    def test_ctrl_c_stops_busy_loop_input_and_recursion(self):
        with Board() as board:
            board.repl()
            # A busy loop at the bottom of a recursion 40 calls deep.
            board.run_line("def down(n):\r    if n:\r        return down(n - 1)\r    print('bottom')\r"
                           "    while True:\r        pass\r")
            # (line, what shows that it runs, frames the traceback shows)
            cases = [("exec('print(1)\\nwhile True: pass')", b"1\r\n", 2), ("input('?')", b"')\r\n?", 1),
                     ("down(40)", b"bottom\r\n", 42),
                     ("import time; print('zz'); time.sleep(3600)", b"zz\r\n", 1)]
            for line, running, frames in cases:
                board.write(line + "\r")
                board.expect(running)
                board.write(b"\x03")
                text = board.expect(REPL_PROMPT)
                self.assertIn(b"\r\nKeyboardInterrupt\r\n", text)
                self.assertEqual(text.count(b'  File "'), frames, text)
            # Deep recursion ends with an error, and the REPL goes on.
            board.run_line("def r(n): return r(n + 1)\r")
            self.assertIn(b"Error: ", board.run_line("r(0)"))  # the Python stack runs out first
            self.assertIn(b"2", board.run_line("1+1"))


if __name__ == "__main__":
    unittest.main()
