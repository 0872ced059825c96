#!/usr/bin/python3
"""Auto-reload as a user meets it: a save from the host (mcopy onto the live
drive; its close syncs) stops the running program and runs code.py again
750 ms after the host's last sync; what suspends it (the REPL, the
program's own switch) and explicit reloads. The latency figure itself is
bench/reload.py's."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import PROMPT_WAIT, REPL_PROMPT, Board  # noqa: E402

NOTICE = b"Code stopped by an auto-reload; it starts again soon."
SETTLE = 0.75
# How long a reload that should not come is given to show up anyway.
QUIET = 2 * SETTLE


def waiting_program(tag):
    """A code.py that names itself and its run reason, then runs the lines
    typed on the console (input() keeps it running until something stops
    it)."""
    return ('import supervisor\nprint("running %s", supervisor.runtime.run_reason)\n'
            'try:\n    while True:\n        exec(input())\nfinally:\n    print("finally %s")\n' % (tag, tag))


def finished_program(tag):
    return 'import supervisor\nprint("running %s", supervisor.runtime.run_reason)\n' % tag


def live_board(test, files):
    board = Board(files=files, drive_mount=True)
    test.addCleanup(board.close)
    board.start()
    board.wait_for_export()
    return board


def assert_nothing_comes(test, board, pattern):
    """Fails when pattern appears on the console within QUIET seconds."""
    try:
        board.expect(pattern, timeout=QUIET)
    except AssertionError:
        return
    test.fail("%r came: %r" % (pattern, board.text()[-400:]))


class HostSaves(unittest.TestCase):
    def setUp(self):
        self.board = live_board(self, {"code.py": waiting_program("A")})
        self.board.expect(b"running A supervisor.RunReason.STARTUP")

    def test_a_save_stops_the_program_through_its_finally_and_runs_the_new_one(self):
        board = self.board
        board.put_live("code.py", waiting_program("B"))
        synced = time.monotonic()
        board.expect(b"finally A\r\n")
        board.expect(NOTICE)
        board.expect(b"running B supervisor.RunReason.AUTO_RELOAD")
        self.assertGreaterEqual(time.monotonic() - synced, SETTLE - 0.01)

    def test_a_second_save_inside_the_settle_time_moves_the_reload_back(self):
        board = self.board
        board.put_live("other.py", "x = 1\n")
        time.sleep(0.3)  # the second save comes within the first one's settle time
        board.put_live("code.py", waiting_program("B"))
        second_sync = time.monotonic()
        board.expect(NOTICE)
        board.expect(b"running B")
        self.assertGreaterEqual(time.monotonic() - second_sync, SETTLE - 0.01)
        session = board.text()
        self.assertEqual(session.count(b"code.py output:"), 2, session)  # A, then B once

    def test_a_key_typed_in_the_settle_time_is_kept_for_after_the_reloaded_run(self):
        # While a reload waits for the host to settle, typed keys are not
        # read: the reload runs code.py, and when it ends the Ctrl-C waiting
        # in the console leads to the REPL without another key.
        board = self.board
        board.put_live("code.py", finished_program("B"))
        board.expect(NOTICE)
        board.write(b"\x03")
        board.expect(b"running B supervisor.RunReason.AUTO_RELOAD")
        self.assertNotIn(PROMPT_WAIT, board.expect(REPL_PROMPT))
        self.assertEqual(board.run_line("6 * 7"), b"42\r\n")

    def test_the_programs_switch_turns_auto_reload_off_and_on_without_replaying_saves(self):
        board = self.board
        board.write("supervisor.runtime.autoreload = False\r")
        board.put_live("code.py", waiting_program("B"))
        assert_nothing_comes(self, board, NOTICE)
        board.write("supervisor.runtime.autoreload = True\r")
        assert_nothing_comes(self, board, NOTICE)  # the earlier save is not replayed
        board.write("print('A still runs')\r")
        board.expect(b"A still runs")
        board.put_live("code.py", waiting_program("C"))
        board.expect(NOTICE)
        board.expect(b"running C supervisor.RunReason.AUTO_RELOAD")


class ReplSuspends(unittest.TestCase):
    def test_saves_do_not_reload_while_the_repl_runs(self):
        board = live_board(self, {"code.py": finished_program("A")})
        board.repl()
        board.put_live("code.py", finished_program("B"))
        assert_nothing_comes(self, board, b"running B")
        self.assertEqual(board.run_line("1 + 1"), b"2\r\n")
        # Leaving the REPL runs code.py because of the REPL's own result.
        board.write(b"\x04")
        board.expect(b"running B supervisor.RunReason.REPL_RELOAD")


class ExplicitReload(unittest.TestCase):
    def test_supervisor_reload_restarts_at_once_without_the_notice_or_the_wait(self):
        code = ('import supervisor\nreason = supervisor.runtime.run_reason\nprint("reason", reason)\n'
                'if reason == supervisor.RunReason.STARTUP:\n    supervisor.reload()\n    print("not reached")\n')
        with Board(files={"code.py": code}) as board:
            board.expect(b"reason supervisor.RunReason.STARTUP\r\n")
            between = board.expect(b"reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n")
            for absent in (b"not reached", NOTICE, PROMPT_WAIT):
                self.assertNotIn(absent, between)

    def test_set_next_code_file_runs_that_file_in_its_folder_on_the_reload(self):
        files = {
            "code.py": 'import supervisor\nprint("code.py ran")\n'
                       'supervisor.set_next_code_file("/lib/next.py", working_directory="/lib")\n'
                       'supervisor.reload()\n',
            "lib/next.py": 'import os, supervisor\nprint("next.py in", os.getcwd(), supervisor.runtime.run_reason)\n',
        }
        with Board(files=files) as board:
            board.expect(b"code.py ran")
            board.expect(b"next.py in /lib supervisor.RunReason.SUPERVISOR_RELOAD")
            # Without a sticky option the request is used once.
            board.expect(PROMPT_WAIT)
            board.write(b"\x04")
            board.expect(b"code.py ran")


if __name__ == "__main__":
    unittest.main()
