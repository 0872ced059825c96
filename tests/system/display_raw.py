"""Programs for the board that speak the panels' own protocols through
busio and digitalio (no display modules), and what each panel must then
show, worked out here from the same bytes.

The default board's TFT: CS D9, DC D7, reset D8; its OLED: I2C 0x3C.
"""

import display_reference as ref

from PIL import Image

# Eight colour bars, 40 pixels each, and a 20 x 10 block written with the
# column order mirrored (MADCTL MX) at memory columns 300..319 (logical
# 0..19), rows 100..109.
BARS = [0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF81F, 0x8410, 0x1234]
TFT_PROGRAM = r'''
import board, busio, digitalio
spi = board.SPI()
cs = digitalio.DigitalInOut(board.D9)
cs.switch_to_output(True)
dc = digitalio.DigitalInOut(board.D7)
dc.switch_to_output(True)
rst = digitalio.DigitalInOut(board.D8)
rst.switch_to_output(True)
while not spi.try_lock():
    pass
spi.configure(baudrate=24000000)
def send(c, data=b""):
    cs.value = False
    dc.value = False
    spi.write(bytes([c]))
    dc.value = True
    if data:
        spi.write(data)
    cs.value = True
def pixels(c, rows, row):
    cs.value = False
    dc.value = False
    spi.write(bytes([c]))
    dc.value = True
    for i in range(rows):
        spi.write(row)
    cs.value = True
rst.value = False
rst.value = True
send(0x11)
send(0x3A, b"\x55")
send(0x36, b"\x00")
send(0x29)
send(0x2A, bytes([0, 0, 319 >> 8, 319 & 255]))
send(0x2B, bytes([0, 0, 0, 239]))
BARS = %r
row = b"".join(bytes([v >> 8, v & 255]) * 40 for v in BARS)
pixels(0x2C, 240, row)
send(0x36, b"\x40")
send(0x2A, bytes([0, 0, 0, 19]))
send(0x2B, bytes([0, 100, 0, 109]))
pixels(0x2C, 10, bytes([0xFF, 0xE0]) * 10 + bytes([0x00, 0x1F]) * 10)
spi.unlock()
print("tft drawn")
''' % (BARS,)


def tft_expected():
    image = Image.new("RGB", (320, 240))
    px = image.load()
    for y in range(240):
        for x in range(320):
            px[x, y] = ref.rgb565_shown(BARS[x // 40])
    # Mirrored columns: logical 0..9 (yellow) land on memory 319..310.
    for y in range(100, 110):
        for x in range(300, 320):
            px[x, y] = ref.rgb565_shown(0xFFE0 if x >= 310 else 0x001F)
    return image


# The OLED in horizontal addressing over the whole memory; byte (page, col)
# = (col * 5 + page * 37) & 255; then the segment remap mirrors it.
OLED_PROGRAM = r'''
import board
i2c = board.I2C()
while not i2c.try_lock():
    pass
def commands(*cs):
    i2c.writeto(0x3C, bytes(b for c in cs for b in (0x80, c)))
commands(0xAE, 0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7, 0x8D, 0x14, 0xA1, 0xAF)
for page in range(8):
    i2c.writeto(0x3C, b"\x40" + bytes((col * 5 + page * 37) & 255 for col in range(128)))
i2c.unlock()
print("oled drawn")
'''


def oled_expected():
    image = Image.new("RGB", (128, 64))
    px = image.load()
    for y in range(64):
        for x in range(128):
            col = 127 - x
            byte = (col * 5 + (y // 8) * 37) & 255
            px[x, y] = (255, 255, 255) if byte >> (y % 8) & 1 else (0, 0, 0)
    return image
