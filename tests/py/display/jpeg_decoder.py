# driver: JPEGs from PIL and cjpeg decoded by jpegio.JpegDecoder against PIL's decoding
"""jpegio.JpegDecoder against PIL.

Images encoded by PIL (qualities, 4:4:4, 4:2:2 and 4:2:0 subsampling,
greyscale, odd sizes down to 1 x 1) and by libjpeg-turbo's cjpeg (restart
markers every row, optimised tables) are decoded by quorrel at each scale
1/1 to 1/8 into Bitmaps, and compared with PIL's decoding at the same scale
(Image.draft) reduced to RGB565: every channel within TOLERANCE steps of
its 5 or 6 bits (the two decoders' IDCT and upsampling may differ). The
same image from a path, a stream and a buffer gives the same pixels; a clip
rectangle placed at (x, y) with colour keys on either side gives exactly
what the full decoding predicts. Progressive, arithmetic-coded, CMYK,
truncated and damaged files, and misuse, give clean errors.
"""

import io
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image

from _driver import Failures, quorrel_path, run_quorrel
from _images import left_out

TOLERANCE = 1  # steps of a 565 channel

QUORREL_SIDE = r"""
import displayio, io, jpegio
NAMES = %r

def decoded(source, scale, width, height):
    d = jpegio.JpegDecoder()
    size = d.open(source)
    w = (size[0] + (1 << scale) - 1) >> scale
    h = (size[1] + (1 << scale) - 1) >> scale
    b = displayio.Bitmap(w, h, 65536)
    d.decode(b, scale)
    return size, b

def words(b):
    # The Bitmap's rows are word-aligned: keep each row's own pixels.
    out = bytearray()
    for y in range(b.height):
        for x in range(b.width):
            v = b[x, y]
            out.append(v & 0xFF)
            out.append(v >> 8)
    return out

for name in NAMES:
    for scale in range(4):
        size, b = decoded(name + ".jpg", scale, 0, 0)
        open("%%s_%%d.out" %% (name, scale), "wb").write(words(b))
    print(name, size)

# The same image from a stream and from a buffer.
data = open("q90_420.jpg", "rb").read()
_, from_file = decoded("q90_420.jpg", 1, 0, 0)
_, from_stream = decoded(io.BytesIO(data), 1, 0, 0)
_, from_buffer = decoded(bytearray(data), 1, 0, 0)
print("sources agree", words(from_file) == words(from_stream) == words(from_buffer))

# A clip rectangle at (x, y), over a background that holds the dest key in places.
d = jpegio.JpegDecoder()
d.open(data)
target = displayio.Bitmap(50, 40, 65536)
for i in range(50 * 40):
    target[i] = 0x1234 if i %% 7 == 0 else 0x4321
key = from_file[20, 12]
d.decode(target, 1, x=7, y=3, x1=15, y1=9, x2=45, y2=31, skip_source_index=key, skip_dest_index=0x1234)
open("clip.out", "wb").write(words(target))
open("full1.out", "wb").write(words(from_file))
print("key", key)

def error(f):
    try:
        f()
        return "no error"
    except Exception as e:
        return type(e).__name__ + ": " + str(e)

d = jpegio.JpegDecoder()
small = displayio.Bitmap(8, 8, 65536)
print(error(lambda: d.decode(small)))
d.open(data)
d.decode(small)
print(error(lambda: d.decode(small)))
whole = displayio.Bitmap(83, 61, 65536)
for name in ("progressive", "cjpeg_progressive", "arithmetic", "cmyk", "truncated", "damaged", "not_jpeg"):
    print(name, error(lambda: (d.open(name + ".jpg"), d.decode(whole))))
print(error(lambda: d.decode(small)))
print(error(lambda: d.open(12)))
print(error(lambda: d.open(open("q90_420.jpg"))))
d.open(data)
print(error(lambda: d.decode(small, scale=4)))
print(error(lambda: d.decode(small, x=9)))
print(error(lambda: d.decode(small, x1=3, x2=2)))
print(error(lambda: d.decode(displayio.Bitmap(8, 8, 256))))
print(error(lambda: d.decode(5)))
d.decode(small, x=8, y=8)
print("corner only", small.width)
"""

EXPECTED_ERRORS = """\
RuntimeError: decode needs an image: call open first
RuntimeError: decode needs an image: call open first
progressive RuntimeError: unsupported JPEG standard: only baseline is decoded
cjpeg_progressive RuntimeError: unsupported JPEG standard: only baseline is decoded
arithmetic RuntimeError: unsupported JPEG standard: only baseline is decoded
cmyk RuntimeError: unsupported JPEG format
truncated RuntimeError: JPEG input error: the data ends early
damaged RuntimeError: JPEG data format error
not_jpeg RuntimeError: JPEG data format error
RuntimeError: decode needs an image: call open first
TypeError: data_source must be a path, a binary stream or a buffer
TypeError: data_source must be a path, a binary stream or a buffer
ValueError: scale must be 0-3
ValueError: x must be 0-8
ValueError: x2 must be 3-8
ValueError: bitmap must have at least 16 bits per value
TypeError: bitmap must be of type Bitmap, not int
corner only 8
"""


def test_image(rng, width, height, mode="RGB"):
    """Smooth gradients with some noise and edges: what photos and UI art hold."""
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            edge = 80 if (x // 13 + y // 11) % 2 else 0
            px[x, y] = ((x * 255 // max(width - 1, 1) + rng.randrange(-6, 7)) % 256,
                        (y * 255 // max(height - 1, 1) + edge) % 256, (x * y + rng.randrange(16)) % 256)
    return im.convert(mode)


def jpeg_bytes(im, **options):
    out = io.BytesIO()
    im.save(out, "JPEG", **options)
    return out.getvalue()


def cjpeg(im, *options):
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "in.ppm")
        im.save(ppm)
        return subprocess.run(["cjpeg"] + list(options) + [ppm], capture_output=True, check=True).stdout


def pil_565(data, scale):
    im = Image.open(io.BytesIO(data))
    w = (im.size[0] + (1 << scale) - 1) >> scale
    h = (im.size[1] + (1 << scale) - 1) >> scale
    # draft picks the largest reduction that keeps at least the size asked.
    im.draft("RGB", (max(im.size[0] >> scale, 1), max(im.size[1] >> scale, 1)))
    im = im.convert("RGB")
    return im.size, [(r >> 3, g >> 2, b >> 3) for r, g, b in im.getdata()]


def ours(data):
    words = [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
    return [(v >> 11, (v >> 5) & 0x3F, v & 0x1F) for v in words]


def main():
    quorrel = quorrel_path()
    if left_out(quorrel, "jpegio", "libjpeg-turbo"):
        return 0
    failures = Failures()
    rng = random.Random(24)
    base = test_image(rng, 83, 61)
    images = {
        "q50_444": jpeg_bytes(base, quality=50, subsampling=0),
        "q90_422": jpeg_bytes(base, quality=90, subsampling=1),
        "q90_420": jpeg_bytes(base, quality=90, subsampling=2),
        "q75_odd": jpeg_bytes(test_image(rng, 17, 9), quality=75),
        "q95_tiny": jpeg_bytes(test_image(rng, 1, 1), quality=95),
        "grey": jpeg_bytes(base.convert("L"), quality=80),
        "q85_wide": jpeg_bytes(test_image(rng, 333, 17), quality=85, subsampling=2),
        "cjpeg_restart": cjpeg(base, "-quality", "70", "-restart", "1"),
        "cjpeg_optimize": cjpeg(test_image(rng, 40, 33), "-quality", "95", "-optimize", "-sample", "2x1"),
    }
    good = dict(images)
    bad = {
        "progressive": jpeg_bytes(base, quality=80, progressive=True),
        "cjpeg_progressive": cjpeg(base, "-progressive"),
        "arithmetic": cjpeg(base, "-arithmetic"),
        "cmyk": jpeg_bytes(base.convert("CMYK")),
        "truncated": images["q90_420"][:len(images["q90_420"]) // 2],
        "damaged": images["q90_420"][:200] + bytes(rng.randrange(256) for _ in range(300)) +
                   images["q90_420"][500:],
        "not_jpeg": b"GIF89a not a jpeg at all",
    }
    files = {name + ".jpg": data for name, data in dict(good, **bad).items()}
    out, err, status, outputs = run_quorrel(quorrel, QUORREL_SIDE % (list(good),), files)
    failures.check(status == 0, "quorrel failed: %s" % err)
    lines = out.decode().splitlines()
    worst = 0
    for name, data in good.items():
        size = Image.open(io.BytesIO(data)).size
        failures.check("%s %r" % (name, size) in lines, "%s: size not reported" % name)
        for scale in range(4):
            key = "%s_%d.out" % (name, scale)
            if key not in outputs:
                failures.check(False, "no " + key)
                continue
            (w, h), theirs = pil_565(data, scale)
            mine = ours(outputs[key])
            failures.check(len(mine) == w * h, "%s scale %d: %d pixels, PIL %d" % (name, scale, len(mine), w * h))
            diff = max((max(abs(a - b) for a, b in zip(p, q)) for p, q in zip(mine, theirs)), default=0)
            worst = max(worst, diff)
            failures.check(diff <= TOLERANCE, "%s scale %d: a channel differs by %d" % (name, scale, diff))
    failures.check("sources agree True" in lines, "path, stream and buffer differ")

    # The clip: what the full decoding at scale 1 predicts.
    full = [outputs["full1.out"][i] | outputs["full1.out"][i + 1] << 8 for i in range(0, len(outputs["full1.out"]), 2)]
    full_w = (83 + 1) >> 1
    key = int(next(line for line in lines if line.startswith("key ")).split()[1])
    expected = [0x1234 if i % 7 == 0 else 0x4321 for i in range(50 * 40)]
    for sy in range(9, 31):
        for sx in range(15, min(45, full_w)):
            dx, dy = 7 + sx - 15, 3 + sy - 9
            if dx >= 50 or dy >= 40 or sy * full_w + sx >= len(full):
                continue
            value = full[sy * full_w + sx]
            if value == key or expected[dy * 50 + dx] == 0x1234:
                continue
            expected[dy * 50 + dx] = value
    clip = outputs.get("clip.out", b"")
    got = [clip[i] | clip[i + 1] << 8 for i in range(0, len(clip), 2)]
    failures.check(got == expected, "clip with colour keys differs")
    errors = "\n".join(line for line in lines if not line.startswith(tuple(good)) and
                       not line.startswith(("sources", "key "))) + "\n"
    failures.check(errors == EXPECTED_ERRORS, "errors:\n%s" % errors)
    print("largest channel difference from PIL: %d" % worst)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
