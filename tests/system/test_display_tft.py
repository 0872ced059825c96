"""Scenes drawn on the default board's TFT (320x240 RGB565 on board.SPI(),
chip select D9, data/command D7, reset D8) through FourWire and BusDisplay,
compared pixel for pixel with the reference renderer (display_reference.py,
written from the display rules with PIL): the panel's PNG, made only from
the bytes it received, must equal the reference's picture of the same scene
text. A difference image is written beside the test's output when not.

Scenes: bitmaps of several value widths with palettes and converters,
transparency, tile grids with every flip and transposition and tile stores,
nested scaled groups with hidden members, a tile palette mapper, every
rotation; then an animation whose every step must still match, with the
pixels each step sent bounded by what changed.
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

# Software reset, sleep out, 16-bit pixels, memory order as written, display on.
INIT = b"\x01\x80\x05\x11\x80\x0a\x3a\x01\x55\x36\x01\x00\x29\x00"

SCENE = """
bmp1 = displayio.Bitmap(12, 8, 2)
bmp4 = displayio.Bitmap(16, 16, 16)
bmp16 = displayio.Bitmap(8, 8, 65536)
for y in range(8):
    for x in range(12):
        bmp1[x, y] = (x // 3 + y) % 2
for i in range(256):
    bmp4[i] = (i * 7 + i // 16) % 16
for i in range(64):
    bmp16[i] = (i * 1031) & 0xFFFF
p2 = displayio.Palette(2)
p2[0] = 0x2040A0
p2[1] = 0xF0E010
p16 = displayio.Palette(16)
for i in range(16):
    p16[i] = (i * 0x10F0D) & 0xFFFFFF
p16.make_transparent(3)
root = displayio.Group()
back = displayio.TileGrid(bmp4, pixel_shader=p16, width=20, height=15, tile_width=4, tile_height=4)
for i in range(300):
    back[i] = (i * 5) % 16
p16[3] = 0x000000
root.append(back)
flips = displayio.Group(x=8, y=8)
for n in range(8):
    g = displayio.TileGrid(bmp1, pixel_shader=p2, x=(n % 4) * 20, y=(n // 4) * 20)
    g.flip_x = bool(n & 1)
    g.flip_y = bool(n & 2)
    g.transpose_xy = bool(n & 4)
    flips.append(g)
root.append(flips)
scaled = displayio.Group(scale=3, x=100, y=60)
inner = displayio.Group(scale=2, x=2, y=1)
inner.append(displayio.TileGrid(bmp16, pixel_shader=displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)))
scaled.append(inner)
hidden = displayio.TileGrid(bmp1, pixel_shader=p2, x=30)
hidden.hidden = True
scaled.append(hidden)
scaled.append(displayio.TileGrid(bmp4, pixel_shader=p16, x=20, y=10, width=2, height=2, tile_width=8, tile_height=8))
root.append(scaled)
mapper = tilepalettemapper.TilePaletteMapper(p16, 16)
mapped = displayio.TileGrid(bmp4, pixel_shader=mapper, width=2, height=2, tile_width=8, tile_height=8, x=250, y=150)
mapper[0] = [15, 14, 13, 12]
mapper[1, 1] = [1] * 16
root.append(mapped)
gone = displayio.Group()
gone.append(displayio.TileGrid(bmp1, pixel_shader=p2, x=200, y=200))
gone.hidden = True
root.append(gone)
"""

ANIMATE = [
    "flips.x += 1",
    "back[7] = 2",
    "bmp16[3, 3] = 0xF800",
    "scaled[2].x = 0",
    "flips[2].hidden = True",
    "gone.hidden = False",
    "p2[1] = 0x00FFFF",
    "root.pop(1)",
]


class TFT(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board().start()
        cls.b.repl()
        cls.folder = cls.b.folder
        cls.b.exec_py("import board, displayio, fourwire, busdisplay, tilepalettemapper")
        cls.b.exec_py("displayio.release_displays()\n"
                      "bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D9, reset=board.D8)\n"
                      "d = busdisplay.BusDisplay(bus, %r, width=320, height=240, auto_refresh=False)" % INIT)
        cls.b.exec_py(SCENE, timeout=60)
        cls.scene = {"displayio": ref, "tilepalettemapper": ref}
        exec(SCENE, cls.scene)

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def panel(self):
        path = os.path.join(self.folder, "tft.png")
        self.b.control(cmd="display", name="tft", png=path)
        return Image.open(path).convert("RGB")

    def compare(self, rotation, what):
        width, height = (240, 320) if rotation in (90, 270) else (320, 240)
        want = ref.rgb565_image(ref.render(self.scene["root"], width, height, rotation))
        got = self.panel()
        count, diff = ref.difference(got, want)
        if count:
            base = os.path.join(OUT, "tft-%s" % what.replace(" ", "-"))
            got.save(base + "-panel.png")
            want.save(base + "-reference.png")
            if diff is not None:
                diff.save(base + "-difference.png")
        self.assertEqual(count, 0, "%s: %d pixels differ (images at %s-*.png)" % (what, count, base if count else ""))

    def refresh(self):
        self.b.control(cmd="spi", name="tft", set="clear", value="1")
        self.assertTrue(self.b.py_value("d.refresh()", timeout=60))
        return self.b.control(cmd="dump")["spi"]["tft"]

    def test_1_every_rotation(self):
        for rotation in (0, 90, 180, 270):
            self.b.exec_py("d.rotation = %d\nd.root_group = root" % rotation)
            self.refresh()
            self.compare(rotation, "rotation %d" % rotation)
        self.b.exec_py("d.rotation = 0")
        self.refresh()

    def test_2_animation_sends_what_changed(self):
        for step in ANIMATE:
            self.b.exec_py(step)
            exec(step, self.scene)
            dump = self.refresh()
            self.compare(0, step)
            sent = sum(w[4] for w in dump["writes"])  # [x1, y1, x2, y2, pixels] of each memory write
            self.assertLess(sent, 320 * 240 // 4, step)  # a part of the screen, not all of it

    def test_3_a_moving_sprite_sends_at_most_twice_its_box(self):
        sprite = ("art = displayio.Bitmap(32, 32, 4)\n"
                  "for i in range(1024):\n"
                  "    art[i] = (i // 32 + i % 32) % 4\n"
                  "spal = displayio.Palette(4)\n"
                  "spal[1] = 0xFF0000\n"
                  "spal[2] = 0x00FF00\n"
                  "spal[3] = 0xFFFFFF\n"
                  "spal.make_transparent(0)\n"
                  "sprite = displayio.TileGrid(art, pixel_shader=spal, x=60, y=40)\n"
                  "root.append(sprite)")
        self.b.exec_py(sprite)
        exec(sprite, self.scene)
        self.refresh()
        for step in ("sprite.x += 1", "sprite.y += 1", "sprite.x -= 1"):
            self.b.exec_py(step)
            exec(step, self.scene)
            dump = self.refresh()
            self.assertLessEqual(sum(w[4] for w in dump["writes"]), 2 * 32 * 32, step)
            self.compare(0, step)


if __name__ == "__main__":
    unittest.main()
