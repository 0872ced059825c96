"""Pixel tests of the display stack: scenes built with displayio on the board
(BusDisplay over FourWire on the TFT, over I2CDisplayBus on the OLED) and
the same scene texts rendered by the reference renderer on the host; the
panel's PNG must equal the reference pixel for pixel after the first
refresh, after every change, and at every rotation. The sprite test checks
the bytes each refresh pushed: its memory writes cover what changed and
stay within twice the sprite's area. BMP files for OnDiskBitmap are made
with PIL and read by PIL on the host.
"""

import os
import sys
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_check  # noqa: E402
import display_reference as ref  # noqa: E402
import display_scenes as scenes  # noqa: E402

from PIL import Image  # noqa: E402

# Memory-write overhead per window: column and row commands with 4 bytes
# each, and the write command.
WINDOW_BYTES = 1 + 4 + 1 + 4 + 1


class Scenes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = scenes.bmp_files()
        cls.b = sim.Board(files=dict(cls.files, **{"code.py": ""}), args=("--display-png", "pngs")).start()
        cls.b.repl()
        for name, data in cls.files.items():
            with open(os.path.join(cls.b.folder, name), "wb") as f:
                f.write(data)
        ref.DRIVE = cls.b.folder

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    def setUp(self):
        self.b.recover()

    def show(self, setup, scene, host=None):
        """Runs the scene on the board and here; the host's namespace."""
        self.b.exec_py(setup)
        self.b.exec_py(scene)
        self.b.control(cmd="spi", name="tft", set="clear")  # count from the first refresh on
        self.b.exec_py("display.root_group = root\nrefreshed = display.refresh()")
        self.assertTrue(self.b.py_value("refreshed"))
        host = host or {"displayio": ref, "tilepalettemapper": ref}
        exec(scene, host)
        return host

    def compare(self, panel, host, label, width, height, rotation=0, fmt=ref.TFT):
        values = ref.render(host["root"], width, height, rotation, fmt)
        want = ref.rgb565_image(values) if fmt is ref.TFT else ref.mono_image(values)
        got = display_check.panel_image(self.b, panel, label)
        problem = display_check.differences(got, want, label)
        self.assertIsNone(problem, problem)
        return want

    def step(self, host, i):
        self.b.exec_py("steps[%d]()\ndisplay.refresh()" % i)
        host["steps"][i]()

    def run_scene(self, name, rotations=(90, 180, 270), host=None):
        host = self.show(scenes.TFT_SETUP, getattr(scenes, name), host)
        self.compare("tft", host, name.lower(), 320, 240)
        for i in range(len(host["steps"])):
            self.step(host, i)
            self.compare("tft", host, "%s-step%d" % (name.lower(), i + 1), 320, 240)
        for rotation in rotations:
            self.b.exec_py("display.rotation = %d\ndisplay.refresh()" % rotation)
            w, h = (240, 320) if rotation % 180 else (320, 240)
            self.assertEqual(self.b.py_value("(display.width, display.height)"), (w, h))
            self.compare("tft", host, "%s-rotation%d" % (name.lower(), rotation), w, h, rotation)

    def test_value_widths_palettes_and_converters(self):
        self.run_scene("WIDTHS", rotations=())

    def test_tile_grids_flips_transposition_and_tile_stores(self):
        self.run_scene("TILES")

    def test_nested_scaled_groups_and_hidden_members(self):
        self.run_scene("GROUPS", rotations=(180,))

    def test_edges_repeats_removals_and_nested_transforms(self):
        self.run_scene("TRICKY", rotations=(270, 90))

    def test_tile_palette_mapper_and_bmp_files(self):
        self.run_scene("MAPPED_AND_FILES", rotations=(270,))

    def test_vector_shapes(self):
        if self.b.py_error("import vectorio") != "no error":
            self.skipTest("this build has no vectorio")
        host = {"displayio": ref, "vectorio": ref}
        self.run_scene("VECTORS", rotations=(90, 180), host=host)

    def test_terminal_text_scrolling_and_status_bar(self):
        if self.b.py_error("import terminalio") != "no error":
            self.skipTest("this build has no terminalio")
        self.b.exec_py("import terminalio")
        # The glyphs are the firmware's artwork: the reference takes them from it.
        font = ref.BuiltinFont.from_rows(self.b.py_value("bytes(terminalio.FONT.bitmap)"), 6, 12)
        host = {"displayio": ref, "terminalio": types.SimpleNamespace(FONT=font, Terminal=ref.Terminal)}
        self.run_scene("TERMINAL", rotations=(90,), host=host)

    def test_oled_one_bit_scene(self):
        host = self.show(scenes.OLED_SETUP, scenes.OLED_SCENE)
        self.compare("oled", host, "oled", 128, 64, fmt=ref.OLED)
        self.step(host, 0)
        self.compare("oled", host, "oled-step1", 128, 64, fmt=ref.OLED)
        self.b.exec_py("display.rotation = 180\ndisplay.refresh()")
        self.compare("oled", host, "oled-rotation180", 128, 64, 180, fmt=ref.OLED)

    def test_sprite_moves_push_little_more_than_the_sprite(self):
        host = self.show(scenes.TFT_SETUP, scenes.SPRITE)
        before = self.compare("tft", host, "sprite", 320, 240)
        tft = self.b.control(cmd="dump")["spi"]["tft"]
        print("\nfull refresh of 4 tile grids and a sprite: %d bytes in %d memory writes" %
              (tft["bytes"], len(tft["writes"])), file=sys.stderr)
        area = 32 * 32
        for i in range(len(host["steps"])):
            self.b.control(cmd="spi", name="tft", set="clear")
            self.step(host, i)
            after = self.compare("tft", host, "sprite-step%d" % (i + 1), 320, 240)
            tft = self.b.control(cmd="dump")["spi"]["tft"]
            writes = tft["writes"]
            changed = [(x, y) for y in range(240) for x in range(320)
                       if before.getpixel((x, y)) != after.getpixel((x, y))]
            self.assertTrue(changed)
            for x, y in changed:
                self.assertTrue(any(w[0] <= x < w[2] and w[1] <= y < w[3] for w in writes),
                                "step %d: changed pixel (%d, %d) outside the writes %r" % (i + 1, x, y, writes))
            pixels = sum(w[4] for w in writes)
            self.assertLessEqual(pixels, 2 * area, "step %d" % (i + 1))
            self.assertLessEqual(tft["bytes"], 2 * pixels + WINDOW_BYTES * len(writes), "step %d" % (i + 1))
            print("sprite step %d: %d pixels, %d bytes in %d writes" % (i + 1, pixels, tft["bytes"], len(writes)),
                  file=sys.stderr)
            self.wait_for_recorded("tft", after)
            before = after

    def wait_for_recorded(self, panel, want):
        """--display-png writes the refresh as the newest numbered file."""
        folder = os.path.join(self.b.folder, "pngs")
        deadline = time.monotonic() + sim.DEADLINE
        while True:
            names = sorted(n for n in os.listdir(folder) if n.startswith(panel + "-") and n.endswith(".png"))
            if names:
                with Image.open(os.path.join(folder, names[-1])) as image:
                    if ref.difference(image.convert("RGB"), want)[0] == 0:
                        return
            if time.monotonic() > deadline:
                self.fail("no recorded %s picture equal to the refresh (newest: %s)" % (panel, names[-1:]))
            time.sleep(0.02)


class NineBitBus(unittest.TestCase):
    """FourWire without a command line sends 9-bit words, each send padded
    and closed by a chip-select pulse: seen byte for byte on the SPI logger
    (D6), and as pictures on a TFT wired without a DC line."""

    def test_logger_sees_the_packed_words_and_pulses(self):
        with sim.Board() as b:
            b.repl()
            b.exec_py("import board, displayio, fourwire\ndisplayio.release_displays()\n"
                      "bus = fourwire.FourWire(board.SPI(), chip_select=board.D6, baudrate=1000000)")
            b.control(cmd="spi", name="logger", set="clear")
            b.exec_py("bus.send(0x2C, b'\\xa5\\x5a')")
            log = [(t["mosi"], t["deselections"]) for t in b.control(cmd="dump")["spi"]["logger"]["transactions"]]
            # The command 0x2C: its D/C bit 0, then 7 bits of padding; the
            # data 0xA5 0x5A: 1 1010 0101 1 0101 1010, padded.
            self.assertEqual(log, [("1600", 1), ("d2d680", 2)])

    def test_three_wire_panel_shows_the_scene(self):
        with sim.Board() as b:
            b.repl()
            b.control(cmd="attach", part="spi", model="rgb565_panel", name="tft9", cs="P0_00", width=64, height=48)
            setup = scenes.TFT_SETUP.replace("command=board.D7, chip_select=board.D9, reset=board.D8",
                                             "chip_select=board.A0").replace("width=320, height=240",
                                                                             "width=64, height=48")
            b.exec_py(setup)
            b.exec_py(scenes.GROUPS.replace("x=280", "x=40").replace("y=200", "y=30"))
            b.exec_py("display.root_group = root\nrefreshed = display.refresh()")
            self.assertTrue(b.py_value("refreshed"))
            host = {"displayio": ref}
            exec(scenes.GROUPS.replace("x=280", "x=40").replace("y=200", "y=30"), host)
            want = ref.rgb565_image(ref.render(host["root"], 64, 48))
            problem = display_check.differences(display_check.panel_image(b, "tft9"), want, "three-wire")
            self.assertIsNone(problem, problem)


if __name__ == "__main__":
    unittest.main()
