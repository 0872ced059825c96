#!/usr/bin/python3
"""framebufferio.FramebufferDisplay over sharpdisplay.SharpMemoryFramebuffer
on the memory-LCD panel models (Sharp and JDI, attached by this test's board
description): the image bytes, a rotated scene compared pixel for pixel with
the reference renderer (a difference PNG is kept when they differ), a change
of one pixel sending one row, VCOM inverted while nothing changes, the
display kept across a soft reboot until release_displays, a provider
deinitialised under its display, and the arguments refused."""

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
model = "memory_lcd"
name = "sharp"
cs = "P0_14"
width = 400
height = 240

[[spi]]
model = "memory_lcd"
name = "jdi"
kind = "jdi"
cs = "P0_03"
width = 72
height = 48
"""

# Palette colours across the grey threshold, a flipped and scaled grid and a
# vector circle, so rotation, scaling and the 1-bit conversion all show.
SCENE = r'''
root = displayio.Group()
bmp = displayio.Bitmap(20, 12, 6)
for y in range(12):
    for x in range(20):
        bmp[x, y] = (x // 3 + y // 2) % 6
pal = displayio.Palette(6)
for i, c in enumerate((0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0x7F7F7F, 0x808080)):
    pal[i] = c
root.append(displayio.TileGrid(bmp, pixel_shader=pal, width=6, height=12, x=3, y=5))
g = displayio.Group(scale=2, x=30, y=150)
flipped = displayio.TileGrid(bmp, pixel_shader=pal)
flipped.flip_x = True
g.append(flipped)
root.append(g)
root.append(vectorio.Circle(pixel_shader=pal, radius=17, x=200, y=60, color_index=0))
dot = displayio.Bitmap(1, 1, 6)
root.append(displayio.TileGrid(dot, pixel_shader=pal, x=150, y=100))
'''

SHARP = r'''
import board, digitalio, displayio, framebufferio, sharpdisplay, vectorio
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.A4, 400, 240)
display = framebufferio.FramebufferDisplay(fb, rotation=90, auto_refresh=False)
'''


class FramebufferDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board(files={"code.py": ""})
        with open(os.path.join(cls.b.folder, "board.toml"), "w") as f:
            f.write(BOARD)
        cls.b.env = dict(os.environ, TARNWICK_BOARD=os.path.join(cls.b.folder, "board.toml"))
        cls.b.start()
        cls.b.repl()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def lcd(self, name="sharp"):
        return self.b.control(cmd="dump")["spi"][name]

    def check(self, name, want, label):
        problem = display_check.differences(display_check.panel_image(self.b, name), want, label)
        self.assertIsNone(problem, problem)

    def host(self, scene=SCENE):
        host = {"displayio": ref, "vectorio": ref}
        exec(scene, host)
        return host

    def test_sharp_scene_rows_and_vcom(self):
        b = self.b
        b.exec_py(SHARP)
        # The image is the panel's bytes: the mode byte (its VCOM bit masked,
        # as it alternates), 52-byte rows behind bit-reversed addresses, a
        # final zero.
        image = "(lambda m: (len(m), m[0] & 0xBF, m[1], m[53], m[1 + 239 * 52], m[-1]))(memoryview(fb))"
        self.assertEqual(b.py_value(image), (12482, 0x80, 0x80, 0x40, 0x0F, 0))
        self.assertEqual(b.py_value("(display.width, display.height)"), (240, 400))
        b.exec_py(SCENE)
        b.exec_py("display.root_group = root\ndisplay.refresh()")
        self.check("sharp", ref.memory_lcd_image(self.host()["root"], 240, 400, rotation=90), "sharp-rotated")

        # One pixel: one row goes out, and it shows.
        b.control(cmd="spi", name="sharp", set="clear")
        b.exec_py("dot[0, 0] = 1\ndisplay.refresh()")
        self.assertEqual(self.lcd()["rows"], 1)
        host = self.host(SCENE + "dot[0, 0] = 1\n")
        self.check("sharp", ref.memory_lcd_image(host["root"], 240, 400, rotation=90), "sharp-one-pixel")

        # Nothing changes from here, yet VCOM keeps being inverted.
        # (A new framebuffer starts from one VCOM level whatever the panel
        # last had, so only repeats from here on count.)
        toggles, repeats = self.lcd()["vcom_toggles"], self.lcd()["vcom_repeats"]
        deadline = time.monotonic() + sim.DEADLINE
        while self.lcd()["vcom_toggles"] < toggles + 2:
            self.assertLess(time.monotonic(), deadline, "VCOM stopped alternating on a still image")
            time.sleep(0.1)
        lcd = self.lcd()
        self.assertEqual((lcd["rows"], lcd["vcom_repeats"]), (1, repeats), lcd["last_warnings"])

    def test_jdi_colours_and_auto_refresh(self):
        b = self.b
        b.exec_py(SHARP.replace("board.A4, 400, 240", "board.A3, 72, 48, jdi_display=True")
                  .replace("rotation=90, auto_refresh=False", "auto_refresh=True"))
        image = "(lambda m: (len(m), m[0] & 0xBF, m[1], m[39]))(memoryview(fb))"
        self.assertEqual(b.py_value(image), (38 * 48 + 2, 0x90, 1, 2))  # plain addresses
        b.exec_py(SCENE.replace("x=200, y=60", "x=50, y=20").replace("y=150", "y=20"))
        b.exec_py("display.root_group = root")
        host = self.host(SCENE.replace("x=200, y=60", "x=50, y=20").replace("y=150", "y=20"))
        want = ref.memory_lcd_image(host["root"], 72, 48, jdi=True)
        deadline = time.monotonic() + sim.DEADLINE
        while display_check.panel_image(self.b, "jdi") != want and time.monotonic() < deadline:
            time.sleep(0.05)
        self.check("jdi", want, "jdi")

    def test_kept_across_reboot_until_released(self):
        b = self.b
        b.exec_py(SHARP)
        b.control(cmd="spi", name="sharp", set="clear")
        b.write(b"\x04")
        b.repl()
        # The display came through the reboot and shows the console.
        deadline = time.monotonic() + sim.DEADLINE
        while self.lcd()["rows"] < 240:
            self.assertLess(time.monotonic(), deadline, "the console was not drawn after the reboot")
            time.sleep(0.05)
        b.run_line("import board, digitalio, displayio, sharpdisplay, framebufferio")
        self.assertEqual(b.py_error("sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.A3, 8, 8)"),
                         "RuntimeError")
        b.run_line("displayio.release_displays()")
        # The chip select is free again.
        self.assertEqual(b.py_error("digitalio.DigitalInOut(board.A4).deinit()"), "no error")

        # A provider deinitialised under its display: refreshes stop, and the
        # display goes at the next reboot.
        b.exec_py(SHARP)
        b.run_line("fb.deinit()")
        self.assertEqual(b.py_value("display.refresh()"), True)
        # Its slot can take a new provider; the old display leaves that alone.
        b.exec_py("fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.A4, 8, 8)")
        self.assertEqual(b.py_error("framebufferio.FramebufferDisplay(fb)"), "RuntimeError")
        b.control(cmd="spi", name="sharp", set="clear")
        self.assertEqual((b.py_value("display.refresh()"), self.lcd()["rows"]), (True, 0))
        b.run_line("fb.deinit()")
        b.write(b"\x04")
        b.repl()
        # Both slots are free again without release_displays.
        b.exec_py(SHARP.replace("displayio.release_displays()\n", ""))
        b.run_line("displayio.release_displays()")

    def test_refusals(self):
        b = self.b
        b.exec_py(SHARP)
        make_fb = "sharpdisplay.SharpMemoryFramebuffer(board.SPI(), %s)"
        cases = (
            (make_fb % "board.A4, 8, 8", "RuntimeError"),                # the bus slot is taken
            ("framebufferio.FramebufferDisplay(fb)", "RuntimeError"),    # the display slot is taken
            ("display.brightness", "RuntimeError"),
            ("display.brightness = 2", "ValueError"),
            ("display.show(root)", "AttributeError"),
            ("display.fill_row(0, bytearray(1024))", "ValueError"),      # not a 16-bit display
        )
        for statement, error in cases:
            with self.subTest(statement=statement):
                self.assertEqual(b.py_error("root = None\n" + statement), error)
        b.run_line("displayio.release_displays()")
        cases = (
            (make_fb % "board.A4, 8, 256", "ValueError"),       # a row address is one byte
            (make_fb % "board.A4, 0, 8", "ValueError"),
            (make_fb % "board.SPI(), 8, 8", "TypeError"),       # not a pin
            ("sharpdisplay.SharpMemoryFramebuffer(5, board.A4, 8, 8)", "TypeError"),
            ("framebufferio.FramebufferDisplay(bytearray(100))", "TypeError"),
        )
        for statement, error in cases:
            with self.subTest(statement=statement):
                self.assertEqual(b.py_error(statement), error)
        b.exec_py("fb = " + make_fb % "board.A4, 8, 8")
        self.assertEqual(b.py_error("framebufferio.FramebufferDisplay(fb, rotation=45)"), "ValueError")
        self.assertEqual(b.py_error("d = framebufferio.FramebufferDisplay(fb)"), "no error")
        b.run_line("displayio.release_displays()")


if __name__ == "__main__":
    unittest.main()
