#!/usr/bin/python3
"""epaperdisplay.EPaperDisplay on the e-paper controller model (attached by
this test's board description): a rotated black/white/red scene and then a
partial change, each compared plane by plane with the reference renderer; a
refresh inside the minimum interval, or while the panel still holds BUSY,
raises RuntimeError and sends the panel nothing; once BUSY drops the stop
sequence puts the controller to sleep and the next refresh wakes it."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_check  # noqa: E402
import display_reference as ref  # noqa: E402

BOARD = """
[[spi]]
model = "epaper"
name = "epd"
cs = "P0_00"
dc = "P0_01"
reset = "P0_02"
busy = "P0_03"
width = 128
height = 296
refresh_ms = 100
"""

# The size is what the program sees: the 128 x 296 panel turned.
SETUP = r'''
import board, displayio, fourwire, epaperdisplay, vectorio
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.A1, chip_select=board.A0, reset=board.A2, baudrate=4000000)
START = bytes([0x12, 0x80, 10, 0x11, 0x01, 0x03])
display = epaperdisplay.EPaperDisplay(
    bus, START, bytes([0x10, 0x01, 0x01]), width=296, height=128, ram_width=128, ram_height=296, rotation=270,
    set_column_window_command=0x44, set_row_window_command=0x45,
    set_current_column_command=0x4E, set_current_row_command=0x4F,
    write_black_ram_command=0x24, write_color_ram_command=0x26, highlight_color=0xFF0000,
    refresh_display_command=0x20, busy_pin=board.A3, seconds_per_frame=1, address_little_endian=True)
'''

SCENE = r'''
root = displayio.Group()
bmp = displayio.Bitmap(24, 10, 4)
for y in range(10):
    for x in range(24):
        bmp[x, y] = (x // 3 + y) % 4
pal = displayio.Palette(4)
for i, c in enumerate((0xFFFFFF, 0x000000, 0xFF0000, 0x9A9A9A)):
    pal[i] = c
g = displayio.Group(scale=3, x=20, y=10)
g.append(displayio.TileGrid(bmp, pixel_shader=pal))
root.append(g)
root.append(vectorio.Rectangle(pixel_shader=pal, width=60, height=30, x=200, y=80, color_index=2))
root.append(vectorio.Circle(pixel_shader=pal, radius=20, x=150, y=90, color_index=1))
'''

CHANGE = "bmp[5, 5] = 2\nbmp[6, 5] = 1\n"


class EpaperPanel(unittest.TestCase):
    def setUp(self):
        self.b = sim.Board(files={"code.py": ""})
        with open(os.path.join(self.b.folder, "board.toml"), "w") as f:
            f.write(BOARD)
        self.b.env = dict(os.environ, TARNWICK_BOARD=os.path.join(self.b.folder, "board.toml"))
        self.b.start()
        self.b.repl()

    def tearDown(self):
        self.b.close()

    def epd(self):
        return self.b.control(cmd="dump")["spi"]["epd"]

    def wait_for(self, what, condition):
        deadline = time.monotonic() + sim.DEADLINE
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def check(self, scene, label):
        host = {"displayio": ref, "vectorio": ref}
        exec(scene, host)
        want = ref.epaper_image(host["root"], 296, 128, rotation=270)
        problem = display_check.differences(display_check.panel_image(self.b, "epd"), want, label)
        self.assertIsNone(problem, problem)

    def test_planes_busy_line_and_interval(self):
        b = self.b
        b.exec_py(SETUP + SCENE)
        b.control(cmd="spi", name="epd", set="refresh_ms", value="2500")
        b.exec_py("display.root_group = root\ndisplay.refresh()")
        self.check(SCENE, "epaper-rotated")
        self.assertTrue(b.py_value("display.busy"))
        # Inside the minimum interval: refused, with the time left.
        sent = self.epd()["bytes"]
        self.assertEqual(b.py_error("display.refresh()"), "RuntimeError")
        self.assertTrue(0 < b.py_value("display.time_to_refresh") <= 1.1)
        # The interval has passed but BUSY is still high: refused as well.
        b.exec_py(CHANGE)
        self.wait_for("the interval never passed", lambda: b.py_value("display.time_to_refresh") == 0.0)
        self.assertEqual(b.py_error("display.refresh()"), "RuntimeError")
        self.assertEqual((self.epd()["refreshes"], self.epd()["bytes"]), (1, sent))
        # Once BUSY drops the stop sequence puts the panel to sleep; the next
        # refresh wakes it (reset pulse) and draws only what changed.
        self.wait_for("the stop sequence never came", lambda: self.epd()["asleep"])
        b.control(cmd="spi", name="epd", set="refresh_ms", value="100")
        self.assertEqual(b.py_error("display.refresh()"), "no error")
        self.check(SCENE + CHANGE, "epaper-changed")
        self.wait_for("the second refresh never ended", lambda: self.epd()["asleep"])
        epd = self.epd()
        self.assertEqual((epd["refreshes"], epd["warnings"]), (2, 0), epd["last_warnings"])


if __name__ == "__main__":
    unittest.main()
