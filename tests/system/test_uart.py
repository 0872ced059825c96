"""The board's serial ports through busio.UART: a program on the board
talks to pyserial on the host end of board.UART()'s pseudo-terminal in both
directions (every byte value, lines, timeouts), and board.UART0()'s loopback
shows the receive queue's overflow rule, the timeouts and Ctrl-C ending a
read that would wait for ever.

Bursts from the host are at most one receive queue (128 bytes) and sent
only once the program waits for them, as a real device's protocol would:
a UART drops what arrives while its queue is full and nobody reads.
"""

import json
import os
import random
import re
import subprocess
import sys
import unittest

import serial

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402

CODE = """
import board, time
u = board.UART()
print("same", u is board.UART(), u is board.ARDUINO_SERIAL(), u is board.UART7(), u is not board.UART0())
u.reset_input_buffer()
u.timeout = 0.3
t0 = time.monotonic()
print("quiet", u.read(4), u.readline(), round(time.monotonic() - t0, 1))
u.timeout = 5
for half in range(2):
    u.write(b"go\\n")
    data = u.read(128)
    u.write(bytes(255 - b for b in data))
u.write(b"line?\\n")
print("line", u.readline(), u.readline())
u.timeout = 0.3
print("partial", u.readline())
buf = bytearray(8)
u.timeout = 5
u.write(b"into?\\n")
n = u.readinto(buf)
u.write(buf[:n] + b"\\n")
print("done")
"""


class HostEnd(unittest.TestCase):
    def test_program_talks_to_pyserial(self):
        with sim.Board(files={"code.py": CODE}) as b:
            # The simulator announces the port after the console's and the data port's.
            m = re.match(rb"uart7: (\S+)\n", b.proc.stdout.readline())
            self.assertTrue(m)
            self.assertEqual(os.path.realpath(os.path.join(b.folder, "tarnwick-uart")), m.group(1).decode())
            port = serial.Serial(m.group(1).decode(), timeout=10)
            try:
                b.expect(b"same True True True True")
                m = re.search(rb"quiet b'' b'' ([0-9.]+)", b.expect(re.compile(rb"quiet .*\r\n")))
                self.assertTrue(0.5 <= float(m.group(1)) <= 5, m.group(0))  # two waits of 0.3 s
                sent = bytes(range(256))
                back = b""
                for half in range(2):
                    self.assertEqual(port.readline(), b"go\n")
                    port.write(sent[half * 128:(half + 1) * 128])
                    back += port.read(128)
                self.assertEqual(back, bytes(255 - v for v in sent))
                self.assertEqual(port.readline(), b"line?\n")
                port.write(b"first line\r\nsecond\n")
                b.expect(b"line b'first line\\r\\n' b'second\\n'")
                port.write(b"no end")
                b.expect(b"partial b'no end'")
                self.assertEqual(port.readline(), b"into?\n")
                port.write(b"\x00\x01\xfe\xff\n\r\x03!")
                self.assertEqual(port.read(9), b"\x00\x01\xfe\xff\n\r\x03!\n")
                b.expect(b"done")
            finally:
                port.close()


class Loopback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board().start()
        cls.b.repl()
        cls.b.exec_py("import board, busio\nl = board.UART0()\nl.timeout = 0\nl.reset_input_buffer()")

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def value(self, expr):
        return self.b.py_value(expr)

    def test_the_harness_client_plays_a_device(self):
        client = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tarnwick-harness")
        sock = os.path.join(self.b.folder, "tarnwick-harness.sock")
        subprocess.run([sys.executable, client, "-s", sock, "uart", "0", "6869210a"], check=True,
                       capture_output=True)
        self.assertEqual(self.value("l.readline()"), b"hi!\n")
        dump = subprocess.run([sys.executable, client, "-s", sock, "dump"], check=True, capture_output=True)
        self.assertEqual(json.loads(dump.stdout)["uart"]["7"]["model"], "pty")

    def test_queue_keeps_the_first_128_until_a_read(self):
        self.b.exec_py("l.write(bytes(range(129)))")
        self.assertEqual(self.value("l.in_waiting"), 128)
        self.assertEqual(self.value("l.read(1)"), b"\x00")
        self.b.exec_py("l.write(b'Z')")
        self.assertEqual(self.value("l.read(200)"), bytes(range(1, 128)) + b"Z")
        self.b.exec_py("l.write(b'abc')\nl.reset_input_buffer()")
        self.assertEqual(self.value("(l.in_waiting, l.read(5))"), (0, b""))
        self.assertEqual(self.b.control(cmd="dump")["uart"]["0"]["model"], "loopback")

    def test_lines_and_streams(self):
        self.b.exec_py("l.write(b'one\\ntwo\\nthree')")
        self.assertEqual(self.value("l.readlines()"), [b"one\n", b"two\n", b"three"])
        self.b.exec_py("l.write(memoryview(b'xyz')[1:])\nbuf = bytearray(4)")
        self.assertEqual(self.value("(l.readinto(buf), bytes(buf))"), (2, b"yz\x00\x00"))
        self.b.control(cmd="uart", channel=0, send="00ff41")  # a device on the line
        self.assertEqual(self.value("l.read()"), b"\x00\xffA")
        junk = random.Random(7).randbytes(128)  # a device sending noise: lines of it, whole
        self.b.control(cmd="uart", channel=0, send=junk.hex())
        self.assertEqual(self.value("b''.join(l.readlines())"), junk)

    def test_board_buses_outlive_a_soft_reboot(self):
        before = self.value("[id(f()) for f in (board.UART0, board.UART, board.I2C, board.SPI)]")
        self.b.exec_py("l.timeout = 0.5\nl.write(b'kept')")
        self.b.write(b"\x04")
        self.b.expect(b"Soft reboot.")
        self.b.repl()
        self.b.exec_py("import board, busio\nl = board.UART0()")
        self.assertEqual(self.value("[id(f()) for f in (board.UART0, board.UART, board.I2C, board.SPI)]"), before)
        self.assertAlmostEqual(self.value("l.timeout"), 0.5)
        self.assertEqual(self.value("l.read(4)"), b"kept")  # the queue too: nothing is reset between runs
        self.b.exec_py("l.timeout = 0")

    def test_timeouts_read_back_in_ticks(self):
        cases = [("1.0", 1.0), ("0.00001", 0.0001), ("0.25", 0.25), ("0", 0.0)]
        for set_to, reads in cases:
            self.b.exec_py("l.timeout = %s\nl.write_timeout = %s" % (set_to, set_to))
            self.assertAlmostEqual(self.value("l.timeout"), reads, places=6, msg=set_to)
            self.assertAlmostEqual(self.value("l.write_timeout"), reads, places=6, msg=set_to)
        for forever in ("-1", "None"):
            self.b.exec_py("l.timeout = %s" % forever)
            self.assertLess(self.value("l.timeout"), 0)
        self.assertEqual(self.b.py_error("l.timeout = 'x'"), "TypeError")
        self.assertEqual(self.b.py_error("l.write(5)"), "TypeError")
        self.assertEqual(self.b.py_error("busio.UART(board.TX, board.RX)"), "NotImplementedError")
        self.assertEqual(self.value("l.deinit() or l.write(b'k') and l.read(1)"), b"k")  # board ports stay
        self.b.exec_py("l.timeout = 0")

    def test_ctrl_c_ends_a_read_that_waits_for_ever(self):
        self.b.exec_py("l.timeout = -1")
        # Ctrl-C once the line runs (the marker is out), not while it is typed.
        self.b.write("print('wait' + 'ing'); l.read(10)\r")
        self.b.expect(b"waiting\r\n")
        self.b.write(b"\x03")
        self.b.expect(b"KeyboardInterrupt")
        self.b.expect(sim.REPL_PROMPT)
        self.b.exec_py("l.timeout = 0")
        self.assertEqual(self.value("1 + 1"), 2)


if __name__ == "__main__":
    unittest.main()
