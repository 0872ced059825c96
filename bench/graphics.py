#!/usr/bin/env python3
"""Host instruction counts (valgrind callgrind) of the graphics figures:
rotozoom of a 240x240 bitmap, a 3x3 convolution of a 240x240 RGB565 bitmap,
and terminal scrolling (one line feed at the bottom of a full 53x19
terminal, and a whole screen of 19 full lines).

Each figure is the difference between a run doing the work N + 1 times and
one doing it once, divided by N, so start-up and set-up cancel out.

    bench/graphics.py [--quorrel build/quorrel] [--repeat N]
"""
import argparse
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SETUP = """
import displayio, bitmaptools, bitmapfilter, terminalio
src = displayio.Bitmap(240, 240, 65536)
for i in range(0, 240 * 240, 7):
    src[i] = (i * 2654435761) & 0xFFFF
dest = displayio.Bitmap(240, 240, 65536)
palette = displayio.Palette(2)
font = terminalio.FONT
grid = displayio.TileGrid(font.bitmap, pixel_shader=palette, width=53, height=19, tile_width=6, tile_height=12)
term = terminalio.Terminal(grid, font)
term.write(b"\\r\\n" * 19)
line = b"x" * 53
"""

WORK = {
    "rotozoom 240x240 (angle 0.5, scale 1)": "bitmaptools.rotozoom(dest, src, angle=0.5, scale=1.0)",
    "3x3 convolution 240x240 RGB565": "bitmapfilter.morph(src, [1, 2, 1, 2, 4, 2, 1, 2, 1])",
    "terminal line feed at the bottom (one scroll)": "term.write(b'\\n')",
    "terminal screen of 19 full lines": "term.write((line + b'\\r\\n') * 19)",
}


def instructions(quorrel, source):
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "work.py")
        with open(script, "w") as f:
            f.write(source)
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, quorrel, "--heap", "4M",
                        script], capture_output=True, check=True)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    raise RuntimeError("no totals from callgrind")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    for name, work in WORK.items():
        once = instructions(args.quorrel, SETUP + work + "\n")
        more = instructions(args.quorrel, SETUP + ("%s\n" % work) * (args.repeat + 1))
        print("%-48s %12d instructions" % (name, (more - once) // args.repeat))


if __name__ == "__main__":
    main()
