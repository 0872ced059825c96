"""Pixel tests of the e-paper and memory-LCD displays: a scene shown through
epaperdisplay.EPaperDisplay on the SSD1680-like panel model and through
sharpdisplay.SharpMemoryFramebuffer with framebufferio.FramebufferDisplay
on the Sharp memory LCD model, each compared with the reference renderer.
Skipped on builds without those modules.
"""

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
refresh_ms = 200

[[spi]]
model = "memory_lcd"
name = "lcd"
cs = "P0_14"
width = 144
height = 168
"""

# Black, white and red areas, a grey that the black plane thresholds, and a
# tile grid flipped, in a scaled group.
SCENE = r'''
root = displayio.Group()
bmp = displayio.Bitmap(16, 12, 5)
for y in range(12):
    for x in range(16):
        bmp[x, y] = (x // 4 + y // 3) % 5
pal = displayio.Palette(5)
for i, c in enumerate((0xFFFFFF, 0x000000, 0xFF0000, 0x909090, 0x606060)):
    pal[i] = c
root.append(displayio.TileGrid(bmp, pixel_shader=pal, width=8, height=24, x=0, y=0))
g = displayio.Group(scale=3, x=10, y=40)
flipped = displayio.TileGrid(bmp, pixel_shader=pal, x=0, y=0)
flipped.flip_x = True
g.append(flipped)
root.append(g)
'''

EPAPER_SETUP = r'''
import board, displayio, fourwire, epaperdisplay
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.A1, chip_select=board.A0, reset=board.A2, baudrate=4000000)
START = bytes([
    0x12, 0x80, 10,    # software reset, then 10 ms and BUSY
    0x11, 0x01, 0x03,  # X, then Y, both increasing
])
STOP = bytes([0x10, 0x01, 0x01])  # deep sleep
display = epaperdisplay.EPaperDisplay(
    bus, START, STOP, width=128, height=296, ram_width=128, ram_height=296,
    set_column_window_command=0x44, set_row_window_command=0x45,
    set_current_column_command=0x4E, set_current_row_command=0x4F,
    write_black_ram_command=0x24, write_color_ram_command=0x26, highlight_color=0xFF0000,
    refresh_display_command=0x20, busy_pin=board.A3, busy_state=True, seconds_per_frame=0.5,
    address_little_endian=True)
'''

LCD_SETUP = r'''
import board, displayio, sharpdisplay, framebufferio
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.A4, 144, 168)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
'''


class EpaperAndMemoryLcd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board()
        with open(os.path.join(cls.b.folder, "board.toml"), "w") as f:
            f.write(BOARD)
        cls.b.env = dict(os.environ, TARNWICK_BOARD=os.path.join(cls.b.folder, "board.toml"))
        cls.b.start()
        cls.b.repl()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def need(self, *modules):
        for m in modules:
            if self.b.py_error("import " + m) != "no error":
                self.skipTest("this build has no " + m)

    def host_scene(self):
        host = {"displayio": ref}
        exec(SCENE, host)
        return host

    def test_epaper_planes_busy_and_sleep(self):
        self.need("epaperdisplay", "fourwire")
        self.b.exec_py(EPAPER_SETUP)
        self.b.exec_py(SCENE)
        self.b.exec_py("display.root_group = root\ndisplay.refresh()")
        want = ref.epaper_image(self.host_scene()["root"], 128, 296)
        problem = display_check.differences(display_check.panel_image(self.b, "epd"), want, "epaper")
        self.assertIsNone(problem, problem)
        # The display waits out BUSY, then puts the controller to sleep.
        deadline = time.monotonic() + sim.DEADLINE
        while not self.b.control(cmd="dump")["spi"]["epd"]["asleep"]:
            self.assertLess(time.monotonic(), deadline, "the stop sequence never came")
            time.sleep(0.05)
        epd = self.b.control(cmd="dump")["spi"]["epd"]
        self.assertEqual((epd["refreshes"], epd["warnings"]), (1, 0), epd["last_warnings"])
        self.assertTrue(self.b.py_value("display.busy") is False)
        # A second refresh once allowed: the reset wakes the controller, and
        # only the changed area's window is written into the RAM it kept.
        change = "flipped.flip_x = False\ng.y = 44"
        self.b.control(cmd="spi", name="epd", set="clear")
        self.b.exec_py("import time\n" + change + "\ntime.sleep(display.time_to_refresh)\ndisplay.refresh()")
        host = self.host_scene()
        exec(change, host)
        want = ref.epaper_image(host["root"], 128, 296)
        problem = display_check.differences(display_check.panel_image(self.b, "epd", "second"), want, "epaper-2")
        self.assertIsNone(problem, problem)
        epd = self.b.control(cmd="dump")["spi"]["epd"]
        self.assertEqual((epd["refreshes"], epd["warnings"]), (2, 0), epd["last_warnings"])
        whole = 2 * 128 * 296 // 8
        self.assertLess(epd["bytes"], whole // 4, "the second refresh sent more than its area")

    def test_sharp_memory_lcd_rows(self):
        self.need("sharpdisplay", "framebufferio")
        self.b.exec_py(LCD_SETUP)
        self.b.exec_py(SCENE)
        self.b.exec_py("display.root_group = root\ndisplay.refresh()")
        want = ref.memory_lcd_image(self.host_scene()["root"], 144, 168)
        problem = display_check.differences(display_check.panel_image(self.b, "lcd"), want, "memory-lcd")
        self.assertIsNone(problem, problem)
        lcd = self.b.control(cmd="dump")["spi"]["lcd"]
        self.assertEqual((lcd["vcom_repeats"], lcd["warnings"]), (0, 0), lcd["last_warnings"])


if __name__ == "__main__":
    unittest.main()
