"""The data port that boot.py enables: a second serial program (pyserial)
exchanges 1 MiB with a Python program on usb_cdc.data, both ways and byte
for byte, while the host reads slowly."""
import random
import threading
import time
import unittest

import serial

from _board import prepared_board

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


class DataPort(unittest.TestCase):
    def setUp(self):
        self.board = prepared_board({
            "boot.py": "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n",
            "code.py": ECHO,
        })
        self.addCleanup(self.board.close)
        self.board.start()

    def test_a_mebibyte_each_way_with_a_slow_host_reader(self):
        board = self.board
        port = serial.Serial(board.data_path, timeout=0)
        self.addCleanup(port.close)
        board.expect("ports True True True None 0 0")
        sent = random.Random(11).randbytes(1 << 20)

        def send():
            for i in range(0, len(sent), 4096):
                port.write(sent[i:i + 4096])
        writer = threading.Thread(target=send)
        start = time.monotonic()
        writer.start()
        got = bytearray()
        deadline = time.monotonic() + 120
        while len(got) < len(sent) and time.monotonic() < deadline:
            piece = port.read(1024)
            got += piece
            time.sleep(0.002)  # a reader slower than the board can write
        writer.join()
        elapsed = time.monotonic() - start
        self.assertEqual(len(got), len(sent))
        self.assertTrue(bytes(got) == sent)
        board.expect("echoed 1048576")
        print("\n1 MiB echoed through the data port in %.1f s" % elapsed)


WAIT_FOR_EVER = '''import usb_cdc
print("waiting")
usb_cdc.data.read(10)
print("read returned")
'''


class AReadThatWaitsForEver(unittest.TestCase):
    """A read with the default timeout still gives way to Ctrl-C and to a
    save from the host."""

    def setUp(self):
        self.board = prepared_board({
            "boot.py": "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n",
            "code.py": WAIT_FOR_EVER,
        })
        self.addCleanup(self.board.close)
        self.board.start()
        self.board.expect("waiting")

    def test_ctrl_c_ends_it(self):
        self.board.send("\x03")
        self.board.expect("KeyboardInterrupt")
        self.assertNotIn(b"read returned", self.board.transcript)

    def test_a_save_from_the_host_reloads_it(self):
        board = self.board
        board.wait_for_export()
        board.put_file("code.py", 'print("the new code")\n')
        board.expect("the new code")
        self.assertNotIn(b"read returned", board.transcript)


if __name__ == "__main__":
    unittest.main()
