#!/usr/bin/python3
"""GIF and JPEG throughput of gifio and jpegio under build/quorrel.

    bench/images.py [--quorrel build/quorrel] [--callgrind]

A 320 x 240 photo-like image, as a baseline JPEG (PIL, quality 85, 4:2:0),
decoded by jpegio.JpegDecoder at 1/1 and 1/4; the same image as a 10-frame
GIF (PIL) played by gifio.OnDiskGif; and 10 frames of 320 x 240 RGB565
written by gifio.GifWriter. Milliseconds per operation (the best of the
repeats, each run less a run that only sets up) and, with --callgrind,
instructions per operation.
"""

import argparse
import io
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ORACLE = "/usr/bin/python3"  # has PIL

MAKE_IMAGES = r"""
import random
from PIL import Image
rng = random.Random(3)
im = Image.new("RGB", (320, 240))
px = im.load()
for y in range(240):
    for x in range(320):
        px[x, y] = ((x + rng.randrange(20)) %% 256, (y * 2 + (x // 40) * 30) %% 256, (x ^ y) %% 256)
im.save("photo.jpg", quality=85, subsampling=2)
frames = [im.rotate(i * 3).quantize(64) for i in range(10)]
frames[0].save("anim.gif", save_all=True, append_images=frames[1:], duration=50, loop=0)
"""

SETUP = """
import displayio, gifio, jpegio
bitmap = displayio.Bitmap(320, 240, 65536)
small = displayio.Bitmap(80, 60, 65536)
data = open("photo.jpg", "rb").read()
frame = bytes(range(256)) * 600
"""

WORK = {
    "jpeg 1/1": "d = jpegio.JpegDecoder()\nfor _ in range(%d):\n    d.open(data)\n    d.decode(bitmap, 0)\n",
    "jpeg 1/4": "d = jpegio.JpegDecoder()\nfor _ in range(%d):\n    d.open(data)\n    d.decode(small, 2)\n",
    "gif frame": "g = gifio.OnDiskGif('anim.gif')\nfor _ in range(%d):\n    g.next_frame()\n",
    "gif write frame": ("w = gifio.GifWriter('out.gif', 320, 240, displayio.Colorspace.RGB565)\n"
                        "for _ in range(%d):\n    w.add_frame(frame, 0)\nw.deinit()\n"),
}
COUNT = 40


def run(cmd, cwd):
    import time
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, capture_output=True)
    return time.perf_counter() - start


def callgrind(cmd, cwd):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, cwd=cwd,
                       check=True, capture_output=True)
        with open(out) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorrel", default=os.path.join(ROOT, "build", "quorrel"))
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    quorrel = os.path.abspath(args.quorrel)
    with tempfile.TemporaryDirectory(prefix="bench-images-") as tmp:
        subprocess.run([ORACLE, "-c", MAKE_IMAGES % ()], cwd=tmp, check=True)
        print("photo.jpg %d bytes, anim.gif %d bytes" % (os.path.getsize(os.path.join(tmp, "photo.jpg")),
                                                          os.path.getsize(os.path.join(tmp, "anim.gif"))))
        base_cmd = [quorrel, "--heap", "2M", "-c", SETUP]
        base = min(run(base_cmd, tmp) for _ in range(args.repeat))
        base_instr = callgrind(base_cmd, tmp) if args.callgrind else 0
        for name, work in WORK.items():
            cmd = [quorrel, "--heap", "2M", "-c", SETUP + work % COUNT]
            best = min(run(cmd, tmp) for _ in range(args.repeat))
            line = "%-16s %7.2f ms" % (name, (best - base) * 1000 / COUNT)
            if args.callgrind:
                line += "  %6.2fM instructions" % ((callgrind(cmd, tmp) - base_instr) / COUNT / 1e6)
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
