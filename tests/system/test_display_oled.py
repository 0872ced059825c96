"""A scene on the default board's OLED (SSD1306-like, 128x64, I2C address
0x3C) through I2CDisplayBus and BusDisplay at one bit per pixel, the bytes
of a column packed down the page: the panel's PNG, made only from the I2C
bytes it received, must equal the reference renderer's picture, after the
first refresh and after a partial change.
"""

import os
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_reference as ref  # noqa: E402

OUT = os.environ.get("TARNWICK_TEST_OUTPUT", tempfile.gettempdir())

# Display off, clock, multiplex 64, offset 0, start line 0, charge pump on,
# horizontal addressing, segment remap off, COM scan normal, contrast,
# entire display from RAM, normal, display on.
INIT = (b"\xae\x00\xd5\x01\x80\xa8\x01\x3f\xd3\x01\x00\x40\x00\x8d\x01\x14\x20\x01\x00"
        b"\xa0\x00\xc0\x00\x81\x01\xcf\xa4\x00\xa6\x00\xaf\x00")

SCENE = """
pix = displayio.Bitmap(20, 12, 2)
for y in range(12):
    for x in range(20):
        pix[x, y] = 1 if (x * y + x) % 3 == 0 else 0
ink = displayio.Palette(2)
ink[0] = 0x000000
ink[1] = 0xFFFFFF
root = displayio.Group()
root.append(displayio.TileGrid(pix, pixel_shader=ink, x=3, y=5))
big = displayio.Group(scale=2, x=60, y=20)
t = displayio.TileGrid(pix, pixel_shader=ink)
t.flip_x = True
big.append(t)
root.append(big)
"""


class OLED(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board().start()
        cls.b.repl()
        cls.b.exec_py("import board, displayio, i2cdisplaybus, busdisplay\n"
                      "displayio.release_displays()\n"
                      "bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)\n"
                      "d = busdisplay.BusDisplay(bus, %r, width=128, height=64, color_depth=1, grayscale=True,\n"
                      "    pixels_in_byte_share_row=False, single_byte_bounds=True, data_as_commands=True,\n"
                      "    set_column_command=0x21, set_row_command=0x22, auto_refresh=False)" % INIT)
        cls.b.exec_py(SCENE)
        cls.scene = {"displayio": ref}
        exec(SCENE, cls.scene)

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def compare(self, what):
        path = os.path.join(self.b.folder, "oled.png")
        self.b.control(cmd="display", name="oled", png=path)
        got = Image.open(path).convert("RGB")
        want = ref.mono_image(ref.render(self.scene["root"], 128, 64, fmt=ref.OLED))
        count, diff = ref.difference(got, want)
        if count:
            base = os.path.join(OUT, "oled-%s" % what)
            got.save(base + "-panel.png")
            want.save(base + "-reference.png")
            if diff is not None:
                diff.save(base + "-difference.png")
        self.assertEqual(count, 0, "%s: %d pixels differ" % (what, count))

    def test_scene_then_a_change(self):
        self.b.exec_py("d.root_group = root\nd.refresh()")
        self.compare("first")
        step = "pix[4, 4] = 1 - pix[4, 4]\nbig.x = 61"
        self.b.exec_py(step + "\nd.refresh()")
        exec(step, self.scene)
        self.compare("changed")


if __name__ == "__main__":
    unittest.main()
