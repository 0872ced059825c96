"""microcontroller, board, digitalio and time on the simulated board.

The calendar conversions are checked against CPython's (time.gmtime and
calendar.timegm) over a table of dates from 2000 to 2099, the range in which
the board's every-fourth-year leap rule agrees with the Gregorian one.
"""

import calendar
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402

TIMESTAMPS = [
    946684800, 946684801, 951782399, 951782400, 951868799, 951868800, 978307199, 978307200,
    1078012800, 1709164800, 1709251199, 1709251200, 2147483647, 2147483648, 2524607999,
    3000000000, 4102444799, 4102358400, 1234567890, 1700000000,
]
MKTIME_CASES = [
    (2024, 2, 29, 0, 0, 0), (2024, 3, 0, 0, 0, 0), (2023, 13, 1, 0, 0, 0), (2024, 0, 1, 0, 0, 0),
    (2024, 1, 1, 25, 61, 61), (2024, 1, 1, -1, 0, 0), (2024, 1, 1, 0, -1, -1), (2001, 3, -30, 0, 0, 0),
    (2000, 1, 1, 0, 0, 0), (2099, 12, 31, 23, 59, 59), (2020, 2, 30, 0, 0, 0), (2021, 24, 31, 0, 0, 0),
]

CODE = """
import json, time
for s in %r:
    print(json.dumps(["lt", s, list(time.localtime(s))]))
for t in %r:
    print(json.dumps(["mk", list(t), time.mktime(t + (0, 0, -1))]))
print(json.dumps(["f", list(time.localtime(1073741824.9))]))
print(json.dumps(["st", list(time.struct_time(range(9))), time.struct_time(range(9)).tm_yday]))
print(json.dumps(["leap2100", list(time.localtime(4107542400))]))
print("done")
""" % (TIMESTAMPS, MKTIME_CASES)

ERRORS = """
import time, board, digitalio, microcontroller
def check(expr):
    try:
        eval(expr)
        print("ok", expr)
    except Exception as e:
        print(type(e).__name__, expr)
for expr in ["time.localtime(946684799)", "time.localtime()", "time.localtime(None)", "time.time()",
             "time.sleep(-1)", "time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, -1))",
             "time.mktime((2000, 1, 1, 0, 0, 0, 0, -1))", "time.mktime([2000] * 9)",
             "time.struct_time((1, 2))", "time.localtime(2**32)", "time.localtime('x')",
             "microcontroller.on_next_reset(1)", "microcontroller.on_next_reset(microcontroller.RunMode.NORMAL)",
             "microcontroller.delay_us(1.5)", "microcontroller.delay_us(5)",
             "digitalio.DigitalInOut(3)", "digitalio.DigitalInOut()", "digitalio.DigitalInOut(board.D2, board.D3)"]:
    check(expr)
t0 = time.monotonic_ns(); m0 = time.monotonic()
time.sleep(0.0004)
time.sleep(0.25)
print("slept", round((time.monotonic_ns() - t0) / 1e6), round((time.monotonic() - m0) * 1000))
print("done")
"""

BOARD_FACTS = """
import board, microcontroller, digitalio
print(board.LED, microcontroller.pin.P0_06, microcontroller.pin.P0_09, board.AN, board.D13)
print(board.board_id, microcontroller.nvm, microcontroller.watchdog)
cpu = microcontroller.cpu
print(cpu.frequency, cpu.temperature, cpu.voltage, cpu.reset_reason, len(cpu.uid), type(cpu.uid).__name__)
print(digitalio.Direction.OUTPUT, digitalio.DriveMode.OPEN_DRAIN, digitalio.Pull.UP, microcontroller.RunMode.SAFE_MODE)
print(len([k for k in dir(microcontroller.pin) if k[0] == "P"]), "board_id" in dir(board), board.D2 is board.INT)
microcontroller.disable_interrupts(); microcontroller.disable_interrupts()
microcontroller.enable_interrupts(); microcontroller.enable_interrupts()
print("done")
"""

# D2 and D3 are wired together on the default board: one side drives, the
# other reads the line, in every drive mode and pull.
DIGITAL = """
import board, digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull
out = DigitalInOut(board.D3)
inp = DigitalInOut(board.D2)
rows = []
for drive in (DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN):
    for value in (False, True):
        for pull in (None, Pull.UP, Pull.DOWN):
            out.switch_to_output(value=value, drive_mode=drive)
            inp.switch_to_input(pull=pull)
            rows.append((str(drive), value, str(pull), inp.value, out.value))
out.switch_to_input()
for pull in (None, Pull.UP, Pull.DOWN):
    inp.switch_to_input(pull=pull)
    rows.append(("both inputs", str(pull), inp.value, str(inp.pull)))
for row in rows:
    print(row)
d = DigitalInOut(board.D13)
print(d.direction, d.value)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode)
d.switch_to_output(drive_mode=3)
print(d.drive_mode, d.value)
d.value = 5
print(d.value)
for expr in ["d.pull", "setattr(d, 'pull', None)", "setattr(d, 'direction', 'up')"]:
    try:
        eval(expr)
        print("ok", expr)
    except Exception as e:
        print(type(e).__name__, e)
d.switch_to_input()
for expr in ["setattr(d, 'value', 1)", "d.drive_mode", "setattr(d, 'drive_mode', DriveMode.PUSH_PULL)",
             "d.switch_to_input(pull=3)", "setattr(d, 'pull', 'x')"]:
    try:
        eval(expr)
        print("ok", expr)
    except Exception as e:
        print(type(e).__name__, e)
d.deinit()
d.deinit()
for expr in ["d.value", "d.direction", "d.switch_to_output()", "d.__enter__()"]:
    try:
        eval(expr)
        print("ok", expr)
    except ValueError as e:
        print("ValueError", e)
with DigitalInOut(board.D13) as e:
    e.switch_to_output(True)
try:
    e.value
except ValueError:
    print("deinited by with")
print("done")
"""


def run_program(code):
    with sim.Board(files={"code.py": code}) as b:
        out = b.expect(b"done\r\n", timeout=60).decode()
    return [line for line in out.replace("\r\n", "\n").split("\n")]


class PinsAndTime(unittest.TestCase):
    def test_calendar_matches_cpython(self):
        lines = [json.loads(line) for line in run_program(CODE) if line.startswith("[")]
        seen = 0
        for kind, arg, got in [l for l in lines if l[0] in ("lt", "mk")]:
            if kind == "lt":
                t = time.gmtime(arg)
                want = [t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, -1]
            else:
                # timegm carries days, hours, minutes and seconds but not
                # months: those are carried into years first.
                year, month = arg[0] + (arg[1] - 1) // 12, (arg[1] - 1) % 12 + 1
                want = calendar.timegm((year, month) + tuple(arg[2:]) + (0, 0, -1))
            self.assertEqual(got, want, (kind, arg))
            seen += 1
        self.assertEqual(seen, len(TIMESTAMPS) + len(MKTIME_CASES))
        rest = {l[0]: l[1:] for l in lines if l[0] not in ("lt", "mk")}
        t = time.gmtime(1 << 30)  # 2**30 survives the board's short floats; .9 is dropped
        self.assertEqual(rest["f"][0][:6], [t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec])
        self.assertEqual(rest["st"], [list(range(9)), 7])
        # By design the board's calendar has 29 February 2100 (every fourth year).
        self.assertEqual(rest["leap2100"][0][:3], [2100, 2, 29])

    def test_errors_and_sleep(self):
        out = run_program(ERRORS)
        results = dict(reversed(line.split(" ", 1)) for line in out if line.split(" ", 1)[0].isalpha() and " " in line
                       and not line.startswith("slept"))
        want = {
            "time.localtime(946684799)": "OverflowError", "time.localtime()": "RuntimeError",
            "time.localtime(None)": "RuntimeError", "time.time()": "RuntimeError", "time.sleep(-1)": "ValueError",
            "time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, -1))": "OverflowError",
            "time.mktime((2000, 1, 1, 0, 0, 0, 0, -1))": "TypeError", "time.mktime([2000] * 9)": "TypeError",
            "time.struct_time((1, 2))": "ValueError", "time.localtime(2**32)": "OverflowError",
            "time.localtime('x')": "TypeError", "microcontroller.on_next_reset(1)": "ValueError",
            "microcontroller.on_next_reset(microcontroller.RunMode.NORMAL)": "ok",
            "microcontroller.delay_us(1.5)": "TypeError", "microcontroller.delay_us(5)": "ok",
            "digitalio.DigitalInOut(3)": "TypeError", "digitalio.DigitalInOut()": "TypeError",
            "digitalio.DigitalInOut(board.D2, board.D3)": "TypeError",
        }
        self.assertEqual(results, want)
        slept = [line for line in out if line.startswith("slept")][0].split()
        ns_ms, mono_ms = int(slept[1]), int(slept[2])
        self.assertGreaterEqual(ns_ms, 250)
        self.assertLess(ns_ms, 1000)  # generous: two cores shared by the whole suite
        self.assertLess(abs(ns_ms - mono_ms), 20)

    def test_board_facts(self):
        out = run_program(BOARD_FACTS)
        self.assertIn("board.LED1 board.LED1 microcontroller.pin.P0_09 board.AN board.SCK", out)
        self.assertIn("renesas_ek_ra6m5 None None", out)
        self.assertIn("200000000 0.0 3.3 microcontroller.ResetReason.UNKNOWN 32 bytearray", out)
        self.assertIn("digitalio.Direction.OUTPUT digitalio.DriveMode.OPEN_DRAIN digitalio.Pull.UP "
                      "microcontroller.RunMode.SAFE_MODE", out)
        self.assertIn("112 True True", out)

    def test_digital_in_out(self):
        out = run_program(DIGITAL)
        rows = [eval(line) for line in out if line.startswith("(")]
        PP, OD = "digitalio.DriveMode.PUSH_PULL", "digitalio.DriveMode.OPEN_DRAIN"
        UP, DOWN = "digitalio.Pull.UP", "digitalio.Pull.DOWN"
        want = []
        for drive in (PP, OD):
            for value in (False, True):
                for pull in ("None", UP, DOWN):
                    # An open-drain high lets go: the line follows the pull.
                    line = value if drive == PP or not value else pull == UP
                    want.append((drive, value, pull, line, value))
        want += [("both inputs", "None", False, "None"), ("both inputs", UP, True, UP),
                 ("both inputs", DOWN, False, DOWN)]
        self.assertEqual(rows, want)
        text = "\n".join(out)
        self.assertIn("digitalio.Direction.INPUT False\ndigitalio.Direction.OUTPUT False "
                      "digitalio.DriveMode.PUSH_PULL\ndigitalio.DriveMode.OPEN_DRAIN\n"
                      "digitalio.DriveMode.PUSH_PULL False\nTrue\n", text)
        self.assertIn("AttributeError Pull not used when direction is output.\n"
                      "AttributeError Pull not used when direction is output.\n"
                      "ValueError invalid direction\n"
                      "AttributeError Cannot set value when direction is input.\n"
                      "AttributeError Drive mode not used when direction is input.\n"
                      "AttributeError Drive mode not used when direction is input.\n"
                      "TypeError pull must be of type Pull or None, not int\n"
                      "TypeError pull must be of type Pull or None, not str\n", text)
        self.assertEqual(text.count("ValueError Object has been deinitialised and can no longer be used"), 4)
        self.assertIn("deinited by with", text)


if __name__ == "__main__":
    unittest.main()
