#!/usr/bin/python3
"""Safe mode, entered the ways the simulated board can enter it: the reset
button pressed in the first second (while the LED blinks yellow), faults of
the firmware's own code (made on purpose through the test-only _testhooks
module, which imports only with TARNWICK_TEST_HOOKS=1), and a drive that
cannot be brought up. Each time the board explains why, runs neither
boot.py nor code.py, and keeps the REPL."""

import json
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import DEADLINE, PROMPT_WAIT, REPL_PROMPT, Board, BoardTimeout  # noqa: E402

HEADING = b"The board is running in safe mode because:"
NOT_RUN = b"Safe mode: the saved code is not being run."
CRASH = b"Tarnwick's own code failed."
LEAVE = b"Press reset to leave safe mode."
HOOKS = {"TARNWICK_TEST_HOOKS": "1"}
STATUS_LED = "P0_06"


def led_changes(path):
    """The status LED's (ms, level) changes, one list per boot (uptime
    starts again at each boot)."""
    boots = []
    last_ms = None
    if not os.path.exists(path):
        return boots
    with open(path) as f:
        for line in f:
            change = json.loads(line)
            if change["pin"] != STATUS_LED:
                continue
            if last_ms is None or change["ms"] < last_ms:
                boots.append([])
            boots[-1].append((change["ms"], change["level"]))
            last_ms = change["ms"]
    return boots


def wait_until(condition, what, timeout=DEADLINE):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise BoardTimeout("no " + what)
        time.sleep(0.01)


def kernel_log(board):
    with open(os.path.join(board.folder, "kernel.log"), errors="replace") as f:
        return f.read()


class ResetButtonInTheWindow(unittest.TestCase):
    def boot_with_reset_in_window(self, **board_args):
        board = Board(**board_args)
        self.addCleanup(board.close)
        leds = os.path.join(board.folder, "gpio.jsonl")
        board.args += ["--gpio-log", leds]
        board.start()
        # The LED blinks while the window is open: press reset after its
        # first blink (so that the boots' changes can be told apart).
        wait_until(lambda: led_changes(leds) and len(led_changes(leds)[0]) >= 2, "window")
        os.kill(board.proc.pid, signal.SIGUSR1)
        return board, leds

    def test_reset_while_the_led_blinks_comes_back_in_safe_mode(self):
        board, leds = self.boot_with_reset_in_window(
            files={"code.py": 'print("code ran")\n', "boot.py": 'print("boot ran")\n'})
        text = board.expect(LEAVE)
        self.assertIn(HEADING + b"\r\nThe reset button was pressed during start-up.\r\n", text)
        self.assertIn(NOT_RUN, text)
        self.assertNotIn(CRASH, text)
        board.expect(PROMPT_WAIT)
        self.assertNotIn(b"code ran", board.text())
        # The LED: the window's first yellow blink, then after the reset the
        # wait's three short safe-mode blinks (100 ms of each 400 ms).
        wait_until(lambda: len(led_changes(leds)) == 2 and len(led_changes(leds)[1]) >= 6, "safe-mode blinks")
        boots = led_changes(leds)
        self.assertEqual(boots[0][0][1], 1)
        blinks = boots[1][:6]
        self.assertEqual([level for _, level in blinks], [1, 0, 1, 0, 1, 0], boots[1])
        # No change before its time; a loaded host may make any of them late,
        # the first too, which makes the others look early by as much: 20 ms.
        start = blinks[0][0]
        for i, (ms, _) in enumerate(blinks):
            self.assertGreaterEqual(ms - start, (i // 2) * 400 + (i % 2) * 100 - 20, boots[1])

        board.write(b"\r")
        board.expect(REPL_PROMPT)
        board.run_line("import supervisor")
        self.assertEqual(board.run_line('exec("try:\\n supervisor.runtime.safe_mode_reason\\n'
                                        'except NotImplementedError:\\n print(\'not kept\')")'), b"not kept\r\n")
        self.assertEqual(board.run_line("open('/boot_out.txt').read().count('boot ran')"), b"0\r\n")

    def test_a_blank_drive_is_not_formatted_in_safe_mode(self):
        board, _ = self.boot_with_reset_in_window(flash_from=None)
        text = board.expect(LEAVE)
        self.assertIn(HEADING + b"\r\nThe TARNWICKY drive could not be started.\r\n", text)
        board.expect(PROMPT_WAIT)
        board.write(b"\r")
        board.expect(REPL_PROMPT)
        self.assertEqual(board.run_line("6 * 7"), b"42\r\n")


class FirmwareFaults(unittest.TestCase):
    def fail_with(self, hook):
        board = Board(files={"code.py": 'import _testhooks\nprint("failing now")\n_testhooks.%s()\n' % hook},
                      env=HOOKS)
        self.addCleanup(board.close)
        board.start()
        board.expect(b"failing now")
        text = board.expect(LEAVE)
        board.expect(PROMPT_WAIT)
        self.assertEqual(board.text().count(b"failing now"), 1)  # code.py did not run again
        board.write(b"\r")
        board.expect(REPL_PROMPT)
        return board, text

    def test_a_processor_fault_in_native_code(self):
        board, text = self.fail_with("_crash")
        self.assertIn(HEADING + b"\r\n" + CRASH + b"\r\nThe processor faulted in the firmware's own code.\r\n", text)
        self.assertIn(b"Please report this", text)
        self.assertIn("fault: signal 11", kernel_log(board))

        # Another fault while in safe mode halts the board instead of
        # resetting it again; the reset button then starts it normally.
        board.write("import _testhooks; _testhooks._crash()\r")
        wait_until(lambda: "Already in safe mode" in kernel_log(board), "halt")
        log = kernel_log(board)
        self.assertIn("Already in safe mode\nReason: 4\nCurrent safe mode: 4\n", log)
        self.assertTrue(board.alive())
        os.kill(board.proc.pid, signal.SIGUSR1)
        board.expect(b"failing now")  # out of safe mode: code.py runs (and fails) again
        board.expect(b"The processor faulted in the firmware's own code.")

    def test_a_native_stack_overflow(self):
        board, text = self.fail_with("_overflow_stack")
        self.assertIn(HEADING + b"\r\nThe firmware ran out of stack.", text)
        self.assertNotIn(CRASH, text)
        self.assertIn("(stack overflow)", kernel_log(board))

    def test_an_exception_that_no_handler_catches(self):
        _, text = self.fail_with("_raise_without_handler")
        self.assertIn(HEADING + b"\r\n" + CRASH + b"\r\nAn error was raised where nothing could catch it.\r\n",
                      text)

    def test_the_hooks_are_not_there_without_the_test_switch(self):
        with Board(files={"code.py": "try:\n    import _testhooks\nexcept ImportError as e:\n    print(e)\n"}) as board:
            board.expect(b"no module named '_testhooks'")


if __name__ == "__main__":
    unittest.main()
