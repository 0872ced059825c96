"""The panel models through the firmware's own buses: programs on the board
speak each controller's protocol with busio and digitalio (the default
board's TFT and OLED; an e-paper panel and a memory LCD attached by a board
description of the test's own), and each panel's PNG, fetched through the
harness, must show what those bytes mean. --display-png records the
updates as numbered files.
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_check  # noqa: E402
import display_raw  # noqa: E402
import display_reference as ref  # noqa: E402

from PIL import Image  # noqa: E402


def wait_for(predicate, what, timeout=sim.DEADLINE):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %.0f s" % (what, timeout))
        time.sleep(0.02)


class DefaultBoardPanels(unittest.TestCase):
    def test_tft_and_oled_show_what_was_sent_and_updates_are_recorded(self):
        with sim.Board(args=("--display-png", "pngs")) as b:
            b.repl()
            self.assertEqual(b.control(cmd="display")["displays"], ["tft", "oled"])
            self.assertIn("tft drawn", b.exec_py(display_raw.TFT_PROGRAM))
            self.assertIn("oled drawn", b.exec_py(display_raw.OLED_PROGRAM))
            for name, want in (("tft", display_raw.tft_expected()), ("oled", display_raw.oled_expected())):
                problem = display_check.differences(display_check.panel_image(b, name), want, "raw-" + name)
                self.assertIsNone(problem, problem)
            dump = b.control(cmd="dump")
            self.assertEqual(dump["spi"]["tft"]["warnings"], 0, dump["spi"]["tft"]["last_warnings"])
            self.assertEqual(dump["i2c"]["0x3c"]["warnings"], 0, dump["i2c"]["0x3c"]["last_warnings"])
            # The last memory write: 20 x 10 at memory columns 300..319.
            self.assertEqual(dump["spi"]["tft"]["writes"][-1], [300, 100, 320, 110, 200])
            # The recorder writes each panel's update once it has gone quiet.
            folder = os.path.join(b.folder, "pngs")

            def recorded(name, want):
                files = sorted(f for f in os.listdir(folder) if re.fullmatch(name + r"-\d{6}\.png", f))
                if not files:
                    return None
                with Image.open(os.path.join(folder, files[-1])) as image:
                    return ref.difference(image.convert("RGB"), want)[0] == 0

            wait_for(lambda: recorded("tft", display_raw.tft_expected()), "recorded TFT picture")
            wait_for(lambda: recorded("oled", display_raw.oled_expected()), "recorded OLED picture")


EPAPER_AND_LCD_BOARD = """
[[spi]]
model = "epaper"
name = "epd"
cs = "P0_00"
dc = "P0_01"
reset = "P0_02"
busy = "P0_03"
width = 16
height = 8
refresh_ms = 300

[[spi]]
model = "memory_lcd"
name = "lcd"
cs = "P0_14"
width = 16
height = 4
"""

# On an e-paper 16 x 8: black/white plane all white but a black byte at
# (x byte 1, rows 2..5), colour plane one red byte at (x byte 0, row 6);
# the activation holds BUSY high, which the program watches fall.
EPAPER_PROGRAM = r'''
import board, digitalio, time
spi = board.SPI()
cs = digitalio.DigitalInOut(board.A0)
cs.switch_to_output(True)
dc = digitalio.DigitalInOut(board.A1)
dc.switch_to_output(True)
rst = digitalio.DigitalInOut(board.A2)
rst.switch_to_output(True)
busy = digitalio.DigitalInOut(board.A3)
busy.switch_to_input()
while not spi.try_lock():
    pass
spi.configure(baudrate=4000000)
def send(c, data=b""):
    cs.value = False
    dc.value = False
    spi.write(bytes([c]))
    dc.value = True
    if data:
        spi.write(data)
    cs.value = True
def wait_idle():
    t = time.monotonic()
    while busy.value:
        pass
    return time.monotonic() - t
rst.value = False
rst.value = True
send(0x12)
wait_idle()
send(0x11, b"\x03")
send(0x44, bytes([0, 1]))
send(0x45, bytes([0, 0, 7, 0]))
send(0x4E, b"\x00")
send(0x4F, b"\x00\x00")
send(0x24, b"\xff" * 16)
send(0x44, bytes([1, 1]))
send(0x45, bytes([2, 0, 5, 0]))
send(0x4E, b"\x01")
send(0x4F, b"\x02\x00")
send(0x24, b"\x00" * 4)
send(0x44, bytes([0, 1]))
send(0x45, bytes([0, 0, 7, 0]))
send(0x4E, b"\x00")
send(0x4F, b"\x00\x00")
send(0x26, b"\x00" * 12 + b"\xf0\x00" + b"\x00\x00")
send(0x20)
high = busy.value
took = wait_idle()
send(0x10, b"\x01")
spi.unlock()
print("epd refreshed", high, took >= 0.25)
'''

# A Sharp memory LCD 16 x 4: rows 1 and 3 written (addresses bit-reversed),
# the VCOM bit alternating between the two transfers.
LCD_PROGRAM = r'''
import board, digitalio
spi = board.SPI()
cs = digitalio.DigitalInOut(board.A4)
cs.switch_to_output(False)
def rev(b):
    return sum(1 << (7 - i) for i in range(8) if b >> i & 1)
while not spi.try_lock():
    pass
spi.configure(baudrate=2000000)
cs.value = True
spi.write(bytes([0x80, rev(1), 0x0F, 0xF0, 0, rev(3), 0xAA, 0x55, 0, 0]))
cs.value = False
cs.value = True
spi.write(bytes([0xC0, 0]))
cs.value = False
spi.unlock()
print("lcd written")
'''


def epaper_expected():
    image = Image.new("RGB", (16, 8), (255, 255, 255))
    for y in range(2, 6):
        for x in range(8, 16):
            image.putpixel((x, y), (0, 0, 0))
    for x in range(4):
        image.putpixel((x, 6), (255, 0, 0))
    return image


def lcd_expected():
    image = Image.new("RGB", (16, 4), (255, 255, 255))
    rows = {0: (0x0F, 0xF0), 2: (0xAA, 0x55)}
    for y, (a, b) in rows.items():
        bits = a << 8 | b
        for x in range(16):
            if not bits >> (15 - x) & 1:
                image.putpixel((x, y), (0, 0, 0))
    return image


class AttachedPanels(unittest.TestCase):
    def test_epaper_busy_planes_and_memory_lcd_rows(self):
        b = sim.Board()
        with open(os.path.join(b.folder, "board.toml"), "w") as f:
            f.write(EPAPER_AND_LCD_BOARD)
        b.env = dict(os.environ, TARNWICK_BOARD=os.path.join(b.folder, "board.toml"))
        try:
            b.start()
            b.repl()
            self.assertIn("epd refreshed True True", b.exec_py(EPAPER_PROGRAM))
            self.assertIn("lcd written", b.exec_py(LCD_PROGRAM))
            for name, want in (("epd", epaper_expected()), ("lcd", lcd_expected())):
                problem = display_check.differences(display_check.panel_image(b, name), want, "raw-" + name)
                self.assertIsNone(problem, problem)
            dump = b.control(cmd="dump")["spi"]
            self.assertTrue(dump["epd"]["asleep"])
            self.assertEqual(dump["epd"]["refreshes"], 1)
            self.assertEqual(dump["epd"]["warnings"], 0, dump["epd"]["last_warnings"])
            self.assertEqual((dump["lcd"]["vcom_toggles"], dump["lcd"]["vcom_repeats"]), (1, 0))
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
