"""Display buses and a bus-driven display on the simulated board, seen from
the other end of the wires: the board's SPI logger (chip select D6) and I2C
logger (0x30) record every byte a FourWire, an I2CDisplayBus or a
BusDisplay sends. Checked: the init sequence format with its delays, the
window commands and pixel bytes of a refresh, dirty areas (one changed
pixel sends one pixel), 9-bit mode, the I2C control bytes, the display slot
across a soft reboot, and release_displays() freeing everything.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402

SETUP = """
import board, displayio, fourwire, busdisplay, i2cdisplaybus, supervisor
"""

# Sleep out (120 ms), a command with data, display on (500 ms).
INIT = b"\x11\x80\x78\x3a\x01\x55\x29\x80\xff"


class DisplayBus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board().start()
        cls.b.repl()
        cls.b.exec_py(SETUP)

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def setUp(self):
        self.b.exec_py(SETUP + "displayio.release_displays()")
        self.clear()

    def py(self, code):
        return self.b.exec_py(code)

    def clear(self):
        self.b.control(cmd="spi", name="logger", set="clear", value="")
        self.b.control(cmd="i2c", address=0x30, set="clear")

    def spi_log(self):
        """The bytes of each transaction the logger saw (one per chip-select low)."""
        return [bytes.fromhex(t["mosi"]) for t in self.b.control(cmd="dump")["spi"]["logger"]["transactions"]]

    def make_display(self, **kw):
        args = ", ".join("%s=%s" % kv for kv in kw.items())
        self.py("bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D6, reset=board.D8)")
        self.py("d = busdisplay.BusDisplay(bus, %r, width=32, height=16, auto_refresh=False%s)"
                % (INIT, ", " + args if args else ""))

    def test_init_sequence_then_refreshes_of_what_changed(self):
        started = time.monotonic()
        self.make_display()
        self.assertGreaterEqual(time.monotonic() - started, 0.6)  # 120 + 10 + 500 ms of delays
        # Each command with chip select toggled after it, then its data.
        self.assertEqual(self.spi_log(), [b"\x11", b"\x3a", b"\x55", b"\x29"])
        self.clear()
        self.py("g = displayio.Group()\n"
                "bmp = displayio.Bitmap(4, 2, 2)\n"
                "p = displayio.Palette(2)\n"
                "p[0] = 0xFF0000\n"
                "p[1] = 0x0000FF\n"
                "g.append(displayio.TileGrid(bmp, pixel_shader=p, x=2, y=1))\n"
                "d.root_group = g")
        self.assertTrue(self.b.py_value("d.refresh()"))
        log = self.spi_log()
        # A new root group redraws the whole panel: 512 pixels in two
        # subrectangles of 8 rows, each a column window, a row window, the
        # write command (chip select pulsed after it) and the pixels.
        self.assertEqual(log[0:3], [b"\x2a\x00\x00\x00\x1f", b"\x2b\x00\x00\x00\x07", b"\x2c"])
        pixels = log[3]
        self.assertEqual(len(pixels), 32 * 8 * 2)
        self.assertEqual(pixels[:4], b"\x00\x00\x00\x00")  # nothing covers (0, 0)
        self.assertEqual(pixels[(32 + 2) * 2:(32 + 6) * 2], b"\xf8\x00" * 4)  # row 1, x 2..5: red, big-endian
        self.assertEqual(log[4:6], [b"\x2a\x00\x00\x00\x1f", b"\x2b\x00\x08\x00\x0f"])
        self.assertEqual(len(log), 8)
        self.clear()
        self.assertTrue(self.b.py_value("d.refresh()"))
        self.assertEqual(self.spi_log(), [])  # nothing changed, nothing sent
        self.py("bmp[1, 1] = 1")
        self.b.py_value("d.refresh()")
        self.assertEqual(self.spi_log(), [b"\x2a\x00\x03\x00\x03", b"\x2b\x00\x02\x00\x02", b"\x2c", b"\x00\x1f"])
        self.clear()
        self.py("g[0].x = 3")
        self.b.py_value("d.refresh()")
        log = self.spi_log()
        self.assertEqual(log[0], b"\x2a\x00\x02\x00\x06")  # old and new place as one window, 5 wide
        self.assertEqual(len(log[3]), 5 * 2 * 2)

    def test_background_refresh_and_a_held_bus(self):
        self.make_display()
        self.py("g = displayio.Group()\n"
                "bmp = displayio.Bitmap(2, 2, 2)\n"
                "p = displayio.Palette(2)\n"
                "p[1] = 0xFFFFFF\n"
                "g.append(displayio.TileGrid(bmp, pixel_shader=p))\n"
                "d.root_group = g\n"
                "d.refresh()")
        # While the program holds the bus, a refresh sends nothing.
        self.py("spi = board.SPI()\nspi.try_lock()\nbmp[0] = 1")
        self.clear()
        self.py("d.refresh()")
        self.assertEqual(self.spi_log(), [])
        self.py("spi.unlock()")
        # With auto-refresh on, the background tick sends the change by itself.
        self.py("d.auto_refresh = True")
        deadline = time.monotonic() + sim.DEADLINE
        while b"\xff\xff" not in self.spi_log() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.spi_log()[-1], b"\xff\xff")
        self.assertEqual(self.spi_log()[0], b"\x2a\x00\x00\x00\x00")

    def test_manual_refresh_timing_and_backlight(self):
        self.py("bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D6)")
        # D5 (P1_13) as an active-high backlight: on only above 0.99.
        self.py("d = busdisplay.BusDisplay(bus, b'', width=8, height=8, auto_refresh=False, "
                "backlight_pin=board.D5, brightness=0.5)")
        self.assertEqual(self.b.control(cmd="pin", pin="P1_13")["level"], 0)
        self.py("d.brightness = 1.0")
        self.assertEqual(self.b.control(cmd="pin", pin="P1_13")["level"], 1)
        self.assertEqual(self.b.py_value("d.brightness"), 1.0)
        # The first manual refresh happens at once; after a long pause a
        # paced one is skipped (the program is behind); back to back, they
        # are paced to the target rate; too slow for the minimum rate raises.
        out = self.py("import time\n"
                      "first = d.refresh(target_frames_per_second=60)\n"
                      "time.sleep(0.1)\n"
                      "late = d.refresh(target_frames_per_second=60)\n"
                      "t0 = time.monotonic()\n"
                      "paced = [d.refresh(target_frames_per_second=60) for _ in range(10)]\n"
                      "print(first, late, paced.count(True), time.monotonic() - t0)")
        first, late, paced, elapsed = out.split()
        self.assertEqual((first, late), ("True", "False"))
        # A call that comes a frame late is skipped, which a loaded machine
        # makes happen now and then; those that refresh are a frame apart.
        self.assertGreaterEqual(int(paced), 5)
        self.assertGreater(float(elapsed), (int(paced) - 1) * 0.016 * 0.8)
        self.assertEqual(self.b.py_error("time.sleep(0.2)\n"
                                         "d.refresh(target_frames_per_second=60, minimum_frames_per_second=10)"),
                         "RuntimeError")

    def test_window_bytes_for_offsets_small_controllers_and_rotation(self):
        self.make_display(colstart=2, rowstart=80, single_byte_bounds=True, rotation=90)
        self.assertEqual(self.b.py_value("(d.width, d.height, d.rotation)"), (32, 16, 90))
        self.py("d.rotation = 180")
        self.assertEqual(self.b.py_value("(d.width, d.height)"), (16, 32))
        self.clear()
        self.py("d.root_group = displayio.Group()\nd.refresh()")
        log = self.spi_log()
        # One byte per coordinate, with the offsets; the 16x32 panel area in
        # two subrectangles of 16 rows.
        self.assertEqual(log[0:2], [b"\x2a" + bytes([2, 2 + 15]), b"\x2b" + bytes([80, 80 + 15])])
        self.assertEqual(log[4:6], [b"\x2a" + bytes([2, 2 + 15]), b"\x2b" + bytes([96, 96 + 15])])

    def test_nine_bit_mode_and_send(self):
        self.py("bus = fourwire.FourWire(board.SPI(), chip_select=board.D6)")
        self.py("bus.send(0x2c, b'\\xa5\\x5a')")
        # The command bit (0) in front of 0x2C, then the data bit in front of
        # each byte, packed most significant bit first; the padding of the
        # last byte dropped by a chip-select pulse.
        log = self.spi_log()
        self.assertEqual(b"".join(log), bytes([0x16, 0x00]) + bytes([0xD2, 0xD6, 0x80]))
        self.assertEqual(self.b.py_error("bus.reset()"), "RuntimeError")
        self.assertEqual(self.b.py_error("bus.send(256, b'')"), "ValueError")
        self.assertEqual(self.b.py_error("fourwire.FourWire(board.SPI())"), "RuntimeError")  # the one bus slot

    def test_i2c_display_bus_framing(self):
        self.assertEqual(self.b.py_error("i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3B)"),
                         "ValueError")
        self.py("bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x30)")
        self.clear()
        self.py("bus.send(0xAE, b'\\xd5')")
        self.py("d = busdisplay.BusDisplay(bus, b'\\x81\\x01\\x7f', width=8, height=8, color_depth=1, "
                "grayscale=True, pixels_in_byte_share_row=False, single_byte_bounds=True, data_as_commands=True, "
                "auto_refresh=False)")
        log = [bytes.fromhex(h) for kind, h in self.b.control(cmd="dump")["i2c"]["0x30"]["transactions"]
               if kind == "w"]
        self.assertEqual(log[0], b"\x80\xae\x80\xd5")
        self.assertEqual(log[1], b"\x80\x81\x80\x7f")  # the init entry as one command transfer
        self.clear()
        self.py("d.root_group = displayio.Group()\nd.refresh()")
        log = [bytes.fromhex(h) for kind, h in self.b.control(cmd="dump")["i2c"]["0x30"]["transactions"]
               if kind == "w"]
        # Column and row windows as commands (rows in pages of 8), then 8 bytes of pixels.
        self.assertEqual(log[0:2], [b"\x80\x2a\x80\x00\x80\x07", b"\x80\x2b\x80\x00\x80\x00"])
        self.assertEqual(log[2], b"\x40" + bytes(8))

    def test_errors(self):
        self.py("bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D6)")
        for statement, error in (
            ("busdisplay.BusDisplay(bus, b'\\x01\\x05', width=8, height=8)", "ValueError"),  # runs past its end
            ("busdisplay.BusDisplay(bus, b'', width=8, height=8, rotation=45)", "ValueError"),
            ("busdisplay.BusDisplay(bus, b'', width=8, height=8, SH1107_addressing=True)", "ValueError"),
            ("busdisplay.BusDisplay(bus, b'', width=8, height=8, native_frames_per_second=0)", "ValueError"),
            ("busdisplay.BusDisplay(3, b'', width=8, height=8)", "ValueError"),
        ):
            self.assertEqual(self.b.py_error(statement), error, statement)
        self.py("d = busdisplay.BusDisplay(bus, b'', width=8, height=8)")
        self.assertEqual(self.b.py_error("busdisplay.BusDisplay(bus, b'', width=8, height=8)"), "RuntimeError")
        self.assertEqual(self.b.py_error("d.show(displayio.Group())"), "AttributeError")
        self.assertEqual(self.b.py_error("d.brightness = 2"), "ValueError")
        self.assertEqual(self.b.py_error("d.brightness = 0.5"), "RuntimeError")  # no backlight, no command
        self.assertEqual(self.b.py_error("d.refresh(target_frames_per_second=0)"), "ValueError")
        self.py("g = displayio.Group()\ninner = displayio.Group()\ng.append(inner)")
        self.assertEqual(self.b.py_error("d.root_group = inner"), "ValueError")
        self.assertEqual(self.b.py_error("d.fill_row(0, bytearray(15))"), "ValueError")
        self.py("d.root_group = g")
        self.assertEqual(self.b.py_error("d.root_group = g"), "no error")
        self.assertEqual(self.b.py_error("supervisor.runtime.display = 3"), "TypeError")
        self.py("supervisor.runtime.display = d")
        self.assertTrue(self.b.py_value("supervisor.runtime.display is d"))

    def test_display_outlives_the_program_until_released(self):
        self.make_display()
        self.py("d.root_group = displayio.Group()")
        self.b.write(b"\x04")  # soft reboot
        self.b.expect(b"Soft reboot.")
        self.b.repl()
        self.b.exec_py(SETUP)
        # The slot still holds the display, on its own again, and refreshing.
        self.assertEqual(self.b.py_error("fourwire.FourWire(board.SPI())"), "RuntimeError")
        self.py("displayio.release_displays()")
        # Released: the pins and both slots are free again.
        self.make_display()
        self.assertEqual(self.b.py_value("(d.width, d.height, d.auto_refresh)"), (32, 16, False))


if __name__ == "__main__":
    unittest.main()
