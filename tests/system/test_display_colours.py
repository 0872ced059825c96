"""Colour conversion of the firmware's displayio (run by build/quorrel, the
same interpreter and modules as the board's) against the reference
renderer: ColorConverter.convert for every 16-bit input of every 16-bit
colour space, every L8 value and a spread of RGB888 colours. The
reference's decoding is itself held to PIL's raw unpackers where the two
agree (the 5-5-5 spaces widen like PIL; the 5-6-5 ones shift without
widening, where PIL widens, so those are held to their formula).
"""

import array
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_reference as ref  # noqa: E402

from PIL import Image  # noqa: E402

QUORREL = os.path.abspath(os.path.join(sim.BUILD, "quorrel"))
SPACES = ["RGB565", "RGB565_SWAPPED", "RGB555", "RGB555_SWAPPED", "BGR565", "BGR565_SWAPPED", "BGR555",
          "BGR555_SWAPPED"]
RGB888_SPREAD = [(i * 2654435761) & 0xFFFFFF for i in range(65536)] + [0, 0xFFFFFF, 0x070307, 0xF8FCF8]

PROGRAM = r'''
import array, displayio
def sweep(space, values, name):
    conv = displayio.ColorConverter(input_colorspace=getattr(displayio.Colorspace, space)).convert
    out = array.array("H", bytes(2 * len(values)))
    for i in range(len(values)):
        out[i] = conv(values[i])
    with open(%(folder)r + "/" + name, "wb") as f:
        f.write(out)
for space in %(spaces)r:
    sweep(space, range(65536), space)
sweep("L8", range(256), "L8")
spread = array.array("I", open(%(folder)r + "/spread", "rb").read())
sweep("RGB888", spread, "RGB888")
print("swept")
'''


def expected(space, values):
    plain = ref.Format(16, reverse_bytes_in_word=False)
    cs = getattr(ref.Colorspace, space)
    return [ref.convert_color(plain, ref.decode(cs, v))[0] for v in values]


class Colours(unittest.TestCase):
    def test_reference_decoding_matches_pil_where_they_agree(self):
        # PIL's raw unpackers read the same bit fields ("BGR;15":
        # 0RRRRRGGGGGBBBBB, "BGR;16": RRRRRGGGGGGBBBBB, little-endian) but
        # widen them by scaling; the fields must agree, and the low bits
        # follow the rules: 5-5-5 repeats a field's top bits, 5-6-5 leaves 0.
        data = bytes(b for v in range(65536) for b in (v & 0xFF, v >> 8))
        for mode, space, widths in (("BGR;15", ref.Colorspace.RGB555, (5, 5, 5)),
                                    ("BGR;16", ref.Colorspace.RGB565, (5, 6, 5))):
            pil = Image.frombytes("RGB", (256, 256), data, "raw", mode).getdata()
            for v, channels in zip(range(65536), pil):
                got = ref.decode(space, v)
                for shift, width, theirs in zip((16, 8, 0), widths, channels):
                    mine = got >> shift & 0xFF
                    field = mine >> (8 - width)
                    self.assertEqual(field, theirs >> (8 - width), (mode, hex(v)))
                    low = field >> (2 * width - 8) if space == ref.Colorspace.RGB555 else 0
                    self.assertEqual(mine & ((1 << (8 - width)) - 1), low, (mode, hex(v)))

    def test_converter_matches_the_reference_for_every_input(self):
        with tempfile.TemporaryDirectory(prefix="tarnwick-colours-") as folder:
            with open(os.path.join(folder, "spread"), "wb") as f:
                f.write(array.array("I", RGB888_SPREAD).tobytes())
            with open(os.path.join(folder, "sweep.py"), "w") as f:
                f.write(PROGRAM % {"folder": folder, "spaces": SPACES})
            run = subprocess.run([QUORREL, "--heap", "2M", os.path.join(folder, "sweep.py")], capture_output=True, text=True,
                                 timeout=300)
            self.assertIn("swept", run.stdout, run.stdout + run.stderr)
            cases = [(s, range(65536)) for s in SPACES] + [("L8", range(256)), ("RGB888", RGB888_SPREAD)]
            for space, values in cases:
                got = array.array("H")
                with open(os.path.join(folder, space), "rb") as f:
                    got.frombytes(f.read())
                want = expected(space, values)
                bad = [(hex(v), hex(g), hex(w)) for v, g, w in zip(values, got, want) if g != w]
                self.assertEqual(len(got), len(want), space)
                self.assertFalse(bad, "%s: %d differ, first (input, firmware, reference): %r" %
                                 (space, len(bad), bad[:5]))


if __name__ == "__main__":
    unittest.main()
