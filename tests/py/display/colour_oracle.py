# driver: PIL decodes every 16-bit colour of each input colour space as quorrel's ColorConverter does
"""ColorConverter.convert against PIL, for every input colour space.

For each 16-bit colour space, all 65536 input values; for L8, all 256; for
RGB888, a sweep of every channel. quorrel writes what convert() gave (RGB565
words) to a file per colour space. PIL decodes the same input values with
its own raw decoders (BGR;16 is RGB565 with red in the top bits, RGB;16 the
BGR order, BGR;15 and RGB;15 the 555 forms, byte-swapped input for the
_SWAPPED spaces, L for luma). PIL widens 5 and 6 bits by scaling where we
shift or replicate, so the two agree on the bits the input holds: all of
the RGB565 result for the 565 spaces, its top 5 bits of each channel for
the 555 spaces. The green bit a 555 input lacks is ours (the top bit
repeated), checked against that formula. For RGB888, PIL decodes
our RGB565 result back, and its top bits must be the input's.
"""

import array
import sys

from PIL import Image

from _driver import Failures, quorrel_path, run_quorrel

SPACES = {
    # name: (PIL raw mode, byte order of the 16-bit input)
    "RGB565": ("BGR;16", "little"),
    "RGB565_SWAPPED": ("BGR;16", "big"),
    "BGR565": ("RGB;16", "little"),
    "BGR565_SWAPPED": ("RGB;16", "big"),
    "RGB555": ("BGR;15", "little"),
    "RGB555_SWAPPED": ("BGR;15", "big"),
    "BGR555": ("RGB;15", "little"),
    "BGR555_SWAPPED": ("RGB;15", "big"),
}
SWEEP = list(range(0, 256, 5)) + [255, 1, 7, 8, 127, 128, 251, 252]

QUORREL_SIDE = r"""
import array
import displayio
SWEEP = %r
for name in %r + ["L8"]:
    c = displayio.ColorConverter(input_colorspace=getattr(displayio.Colorspace, name))
    f = open("out_" + name, "wb")
    row = array.array("H", bytes(512))
    for high in range(1 if name == "L8" else 256):
        for low in range(256):
            row[low] = c.convert(high << 8 | low)
        f.write(row)
    f.close()
c = displayio.ColorConverter()
f = open("out_RGB888", "wb")
row = array.array("H", bytes(2 * len(SWEEP)))
for r in SWEEP:
    for g in SWEEP:
        for i, b in enumerate(SWEEP):
            row[i] = c.convert(r << 16 | g << 8 | b)
        f.write(row)
f.close()
print("done")
""" % (SWEEP, list(SPACES))


def quantise(rgb):
    r, g, b = rgb
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def main():
    quorrel = quorrel_path()
    out, err, status, files = run_quorrel(quorrel, QUORREL_SIDE)
    failures = Failures()
    if status != 0 or out.strip() != b"done":
        print("quorrel failed:", out, err)
        return 1
    for name, (mode, order) in SPACES.items():
        raw = b"".join(p.to_bytes(2, order) for p in range(65536))
        decoded = Image.frombytes("RGB", (65536, 1), raw, "raw", mode).getdata()
        got = array.array("H", files["out_" + name])
        keep = 0xFFFF if "565" in name else 0xFFDF
        for p in range(65536):
            want = quantise(decoded[p])
            failures.check(got[p] & keep == want & keep, "%s 0x%04x: got 0x%04x, PIL 0x%04x" % (name, p, got[p], want))
            if keep != 0xFFFF:
                green5 = (p if order == "little" else ((p & 0xFF) << 8 | p >> 8)) >> 5 & 0x1F
                failures.check((got[p] >> 5 & 1) == green5 >> 4, "%s 0x%04x: low green bit" % (name, p))
    luma = Image.frombytes("L", (256, 1), bytes(range(256))).convert("RGB").getdata()
    got = array.array("H", files["out_L8"])
    for p in range(256):
        failures.check(got[p] == quantise(luma[p]), "L8 %d: got 0x%04x" % (p, got[p]))
    got = array.array("H", files["out_RGB888"])
    back = Image.frombytes("RGB", (len(got), 1), bytes(got), "raw", "BGR;16").getdata()
    i = 0
    for r in SWEEP:
        for g in SWEEP:
            for b in SWEEP:
                want = (r >> 3, g >> 2, b >> 3)
                have = back[i]
                failures.check((have[0] >> 3, have[1] >> 2, have[2] >> 3) == want,
                               "RGB888 %02x%02x%02x: got 0x%04x" % (r, g, b, got[i]))
                i += 1
    return failures.report()


sys.exit(main())
