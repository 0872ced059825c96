#!/usr/bin/python3
"""epaperdisplay.EPaperDisplay on the board's SPI bus, its bytes recorded by
the SPI logger (chip select D6): the start sequence, the black and colour
planes of a tri-colour panel, the refresh sequence made from an integer
command, the stop sequence once the refresh time has passed, the minimum
interval between refreshes, and the arguments it refuses."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from board import Board  # noqa: E402

BUS = ("import board, displayio, fourwire, epaperdisplay, time\n"
       "displayio.release_displays()\n"
       "bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D6, reset=board.D8)\n")
PICTURE = ("bmp = displayio.Bitmap(16, 8, 3)\n"
           "p = displayio.Palette(3); p[0] = 0xFFFFFF; p[1] = 0x000000; p[2] = 0xFF0000\n"
           "for x in range(8): bmp[x, 0] = 1\n"
           "for x in range(4): bmp[x, 1] = 2\n"
           "g = displayio.Group(); g.append(displayio.TileGrid(bmp, pixel_shader=p)); d.root_group = g\n")
PANEL = ("d = epaperdisplay.EPaperDisplay(bus, b'\\x01\\x01\\x05', b'\\x10\\x01\\x01', width=16, height=8, "
         "ram_width=16, ram_height=8, write_black_ram_command=0x24, refresh_display_command=0x20, "
         "seconds_per_frame=5, refresh_time=0.05%s)\n")


def sent(board):
    spi = board.control(cmd="dump")["spi"]["logger"]["transactions"]
    return [t["mosi"] for t in spi]


class EPaper(unittest.TestCase):
    def test_sequences_planes_and_timing(self):
        with Board(files={"code.py": ""}) as board:
            board.repl()
            board.exec_py(BUS + PANEL % ", write_color_ram_command=0x26, highlight_color=0xFF0000" + PICTURE)
            board.control(cmd="spi", name="logger", set="clear")
            self.assertEqual(board.run_line("print(d.time_to_refresh, d.busy)"), b"0.0 False\r\n")
            board.run_line("d.refresh()")
            self.assertEqual(board.py_error("d.refresh()"), "RuntimeError")  # within seconds_per_frame
            self.assertTrue(4.9 < float(board.run_line("print(d.time_to_refresh)")) <= 5.1)
            board.run_line("time.sleep(0.3); print(d.busy)")
            rows_black = "00" + "ff" + "0f" + "ff" + "ff" * 12  # black pixels and red ones are 0 in this plane
            rows_red = "00" * 2 + "f0" + "00" + "00" * 12        # red pixels are 1 in the accent plane
            self.assertEqual(sent(board), ["0105", "24" + rows_black, "26" + rows_red, "20", "1001"])

    def test_refresh_sequences_and_refusals(self):
        with Board(files={"code.py": ""}) as board:
            board.repl()
            board.exec_py(BUS)
            make = ("epaperdisplay.EPaperDisplay(bus, %s, b'', width=16, height=8, ram_width=16, ram_height=8, "
                    "write_black_ram_command=0x24, refresh_display_command=%s%s)")
            board.exec_py("d = " + make % ("b''", "0x12", ", two_byte_sequence_length=True") + "\n" + PICTURE)
            board.control(cmd="spi", name="logger", set="clear")
            board.run_line("d.refresh()")
            self.assertEqual(sent(board)[-1], "12")  # 0x12 0x00 0x00: no data
            board.run_line("displayio.release_displays()")
            board.exec_py(BUS)
            for args, error in ((("b'\\x01\\x05'", "0x12", ""), "ValueError"),        # data past the end
                                (("b''", "'x'", ""), "ValueError"),                   # not a command
                                (("b''", "b'\\x20\\x80'", ""), "ValueError"),         # delay byte missing
                                (("b''", "0x12", ", rotation=45"), "ValueError"),
                                (("b''", "0x12", ", busy_pin=5"), "TypeError")):
                with self.subTest(args=args):
                    self.assertEqual(board.py_error("d = " + make % args), error)


if __name__ == "__main__":
    unittest.main()
