"""The data port that boot.py enables: a second serial program (pyserial)
exchanges 1 MiB with a Python program on usb_cdc.data, both ways and byte
for byte, while the host reads slowly; a read that waits for ever still gives
way to Ctrl-C and to a save from the host."""
import random
import threading
import time
import unittest

import serial

from board import Board

BOTH_PORTS = "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"

ECHO = '''import usb_cdc
d = usb_cdc.data
print("ports", usb_cdc.console is not None, d is not None, d.connected, d.timeout, d.in_waiting,
      d.out_waiting)
d.timeout = 5
total = 0
while total < 1048576:
    piece = d.read(512)
    if not piece:
        break
    d.write(piece)
    total += len(piece)
print("echoed", total)
'''

WAIT_FOR_EVER = '''import usb_cdc
print("waiting")
usb_cdc.data.read(10)
print("read returned")
'''


def board_with(test, code, drive_mount=False):
    board = Board(files={"boot.py": BOTH_PORTS, "code.py": code}, drive_mount=drive_mount)
    test.addCleanup(board.close)
    board.start()
    return board


class DataPort(unittest.TestCase):
    def test_a_mebibyte_each_way_with_a_slow_host_reader(self):
        board = board_with(self, ECHO)
        # Bounded writes: a board that stops reading fails the test, not hangs it.
        port = serial.Serial(board.data_pty, timeout=0, write_timeout=30)
        self.addCleanup(port.close)
        board.expect(b"ports True True True None 0 0")
        sent = random.Random(11).randbytes(1 << 20)

        def send():
            try:
                for i in range(0, len(sent), 4096):
                    port.write(sent[i:i + 4096])
            except serial.SerialTimeoutException:
                pass  # the length check below reports it
        writer = threading.Thread(target=send)
        start = time.monotonic()
        writer.start()
        got = bytearray()
        deadline = time.monotonic() + 120
        while len(got) < len(sent) and time.monotonic() < deadline:
            got += port.read(1024)
            time.sleep(0.002)  # a reader slower than the board writes
        writer.join(60)
        elapsed = time.monotonic() - start
        self.assertEqual(len(got), len(sent))
        self.assertTrue(bytes(got) == sent)
        board.expect(b"echoed 1048576")
        print("\n1 MiB echoed through the data port in %.1f s" % elapsed)


class AReadThatWaitsForEver(unittest.TestCase):
    def test_ctrl_c_ends_it(self):
        board = board_with(self, WAIT_FOR_EVER)
        board.expect(b"waiting")
        board.write(b"\x03")
        board.expect(b"KeyboardInterrupt")
        self.assertNotIn(b"read returned", board.text())

    def test_a_save_from_the_host_reloads_it(self):
        board = board_with(self, WAIT_FOR_EVER, drive_mount=True)
        board.expect(b"waiting")
        board.wait_for_export()
        board.put_live("code.py", 'print("the new code")\n')
        board.expect(b"the new code")
        self.assertNotIn(b"read returned", board.text())


if __name__ == "__main__":
    unittest.main()
