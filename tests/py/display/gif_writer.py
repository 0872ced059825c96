# driver: GIFs from gifio.GifWriter decoded by PIL and giflib's tools
"""gifio.GifWriter against PIL and giflib.

quorrel writes animated GIFs from seeded pixels in every colour space the
writer takes, with and without dithering, from a bytearray and from Bitmaps
of odd widths (whose rows are word-aligned). PIL decodes each to its frames:
the palette indices must be those of the 2-3-2 (or 7-bit grey) mapping,
the colours those of the fixed 128-entry table, the delays those given.
giftext reads the same structure, gif2rgb the last frame's pixels. Then the
byte layout of one small file (runs of 126, clear codes, no graphic control
for delay 0), the dither keeping black and white exact, and the errors.
"""

import random
import subprocess
import sys

from PIL import GifImagePlugin, Image

from _driver import Failures, quorrel_path, run_quorrel
from _images import left_out

RB_BAYER = [0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21]
G_BAYER = [0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10]
SPACES = ["RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED", "L8"]
# (name, width, height, source): a packed buffer or a Bitmap.
SHAPES = [("small", 16, 16, "buffer"), ("odd", 37, 9, "bitmap"), ("wide", 130, 3, "bitmap")]
DELAYS = [0.05, 0, 1.27]

QUORREL_SIDE = r"""
import displayio, gifio, io
SPACES = %r
SHAPES = %r
DELAYS = %r

def frame_source(data, width, height, l8, kind):
    if kind == "buffer":
        return data
    b = displayio.Bitmap(width, height, 256 if l8 else 65536)
    step = 1 if l8 else 2
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * step
            b[x, y] = data[i] if l8 else data[i] | data[i + 1] << 8
    return b

for space in SPACES:
    l8 = space == "L8"
    for name, width, height, kind in SHAPES:
        for dither in (False, True):
            if dither and l8:
                continue
            data = open("%%s_%%s.raw" %% (space, name), "rb").read()
            size = width * height * (1 if l8 else 2)
            out = "%%s_%%s_%%d.gif" %% (space, name, dither)
            with gifio.GifWriter(out, width, height, getattr(displayio.Colorspace, space), dither=dither) as g:
                for f, delay in enumerate(DELAYS):
                    g.add_frame(frame_source(data[f * size:(f + 1) * size], width, height, l8, kind), delay)

# The byte layout, on a stream that the writer only flushes.
stream = io.BytesIO()
g = gifio.GifWriter(stream, 16, 16, displayio.Colorspace.L8, loop=False)
g.add_frame(bytes(range(256)), 0)
g.deinit()
g.deinit()
open("layout.gif", "wb").write(stream.getvalue())

# Black and white stay exact with dithering; 0xFFFF is index 127.
with gifio.GifWriter("extremes.gif", 8, 8, displayio.Colorspace.RGB565, dither=True) as g:
    g.add_frame(b"\xff\xff" * 64)
    g.add_frame(bytes(128))

def error(f):
    try:
        f()
        return "no error"
    except Exception as e:
        return type(e).__name__ + ": " + str(e)

w = gifio.GifWriter("errors.gif", 4, 4, displayio.Colorspace.RGB565)
print(error(lambda: w.add_frame(bytes(31))))
print(error(lambda: w.add_frame(bytes(32), 656)))
print(error(lambda: w.add_frame(bytes(32), -0.5)))
print(error(lambda: w.add_frame(displayio.Bitmap(4, 4, 256))))
print(error(lambda: w.add_frame(displayio.Bitmap(3, 4, 65536))))
w.deinit()
print(error(lambda: w.add_frame(bytes(32))))
print(error(lambda: gifio.GifWriter("x.gif", 4, 4, displayio.Colorspace.RGB888)))
print(error(lambda: gifio.GifWriter(open("t.txt", "w"), 4, 4, displayio.Colorspace.L8)))
print(error(lambda: gifio.GifWriter(5, 4, 4, displayio.Colorspace.L8)))
print(error(lambda: gifio.GifWriter("x.gif", 0, 4, displayio.Colorspace.L8)))
print(error(lambda: gifio.GifWriter("x.gif", 4, 4, 3)))
"""

EXPECTED_ERRORS = """\
IndexError: bitmap too small for the GIF
ValueError: delay must be <= 655
ValueError: delay must be >= 0
ValueError: bitmap must have 16 bits per value
IndexError: bitmap too small for the GIF
ValueError: Object has been deinitialised and can no longer be used
TypeError: unsupported colorspace for GifWriter
TypeError: file must be a file opened in byte mode
OSError: stream operation not supported
ValueError: width must be 1-65535
TypeError: colorspace must be of type Colorspace, not int
"""


def index_of(space, data, i, x, y, dither):
    if space == "L8":
        return data[i] >> 1
    p = data[2 * i] | data[2 * i + 1] << 8
    if space.endswith("SWAPPED"):
        p = (p >> 8) | (p & 0xFF) << 8
    if not dither:
        return (p >> 14) << 5 | ((p >> 6) & 0x1C) | ((p >> 3) & 0x03)
    r8 = min(((p >> 8) & 0xF8) + RB_BAYER[(x % 4) * 4 + y % 4], 255)
    g8 = min(((p >> 3) & 0xFC) + G_BAYER[(x % 4) * 4 + (y + 2) % 4], 255)
    b8 = min(((p << 3) & 0xFF) + RB_BAYER[((x + 2) % 4) * 4 + y % 4], 255)
    return ((r8 >> 1) & 0x60) | ((g8 >> 3) & 0x1C) | (b8 >> 6)


def table_colour(space, index):
    if space == "L8":
        grey = int((255 * index + 63.5) / 127)
        return (grey, grey, grey)
    top, green, bottom = index >> 5, (index >> 2) & 7, index & 3
    levels4 = lambda v: int((255 * v + 1.5) / 3)
    colour = (levels4(top), int((255 * green + 3.5) / 7), levels4(bottom))
    return colour if space.startswith("RGB") else colour[::-1]


def frames_of(path):
    # Frames that share the global palette stay palette images, as indices.
    GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
    im = Image.open(path)
    out = []
    for n in range(im.n_frames):
        im.seek(n)
        out.append((list(im.getdata()), im.getpalette()[:128 * 3], im.info.get("duration")))
    return out


def main():
    quorrel = quorrel_path()
    if left_out(quorrel, "gifio", "giflib"):
        return 0
    failures = Failures()
    rng = random.Random(24)
    files = {}
    pixels = {}
    for space in SPACES:
        for name, width, height, _ in SHAPES:
            size = width * height * (1 if space == "L8" else 2)
            data = bytes(rng.randrange(256) for _ in range(size * len(DELAYS)))
            files["%s_%s.raw" % (space, name)] = data
            pixels[space, name] = data
    script = QUORREL_SIDE % (SPACES, SHAPES, DELAYS)
    out, err, status, outputs = run_quorrel(quorrel, script, files)
    failures.check(status == 0, "quorrel failed: %s" % err)
    failures.check(out.decode() == EXPECTED_ERRORS, "errors:\n%s" % out.decode())
    import os
    import tempfile
    with tempfile.TemporaryDirectory(prefix="gif-writer-") as tmp:
        for space in SPACES:
            palette = [c for i in range(128) for c in table_colour(space, i)]
            for name, width, height, _ in SHAPES:
                for dither in (False, True):
                    if dither and space == "L8":
                        continue
                    gif = "%s_%s_%d.gif" % (space, name, dither)
                    if gif not in outputs:
                        failures.check(False, "no %s" % gif)
                        continue
                    path = os.path.join(tmp, gif)
                    with open(path, "wb") as f:
                        f.write(outputs[gif])
                    frames = frames_of(path)
                    failures.check(len(frames) == len(DELAYS), "%s: %d frames" % (gif, len(frames)))
                    data = pixels[space, name]
                    size = width * height * (1 if space == "L8" else 2)
                    for f, (indices, got_palette, duration) in enumerate(frames):
                        chunk = data[f * size:(f + 1) * size]
                        expected = [index_of(space, chunk, i, i % width, i // width, dither)
                                    for i in range(width * height)]
                        failures.check(indices == expected, "%s frame %d: indices differ" % (gif, f))
                        failures.check(got_palette == palette, "%s: palette differs" % gif)
                        # No graphic control extension for 0: PIL then has no duration.
                        failures.check(duration == (int(DELAYS[f] * 100 + 0.001) * 10 or None),
                                       "%s frame %d: duration %s" % (gif, f, duration))
                    # giflib: the structure, and the last frame's colours.
                    text = subprocess.run(["giftext", path], capture_output=True, text=True).stdout
                    failures.check(text.count("Image #") == len(DELAYS), "%s: giftext images" % gif)
                    failures.check(text.count("DelayTime") == 2, "%s: giftext delays" % gif)
                    rgb = subprocess.run(["gif2rgb", "-1", "-o", path + ".rgb", path], capture_output=True)
                    failures.check(rgb.returncode == 0, "%s: gif2rgb failed" % gif)
                    if rgb.returncode == 0:
                        with open(path + ".rgb", "rb") as f:
                            screen = f.read()
                        last = frames[-1][0]
                        want = bytes(c for i in last for c in table_colour(space, i))
                        failures.check(screen == want, "%s: gif2rgb's last frame differs" % gif)

    layout = outputs.get("layout.gif", b"")
    body = layout[13 + 384:]
    # No loop extension, no graphic control for delay 0: the descriptor comes first.
    expected = (b"\x2c\x00\x00\x00\x00\x10\x00\x10\x00\x00\x07" + b"\x7f\x80" + bytes(i >> 1 for i in range(126)) +
                b"\x7f\x80" + bytes(i >> 1 for i in range(126, 252)) + b"\x05\x80" +
                bytes(i >> 1 for i in range(252, 256)) + b"\x01\x81\x00\x3b")
    failures.check(body == expected, "layout: %r" % body[:40])
    failures.check(layout[:13] == b"GIF89a\x10\x00\x10\x00\xf6\x00\x00", "header: %r" % layout[:13])
    ext = outputs.get("extremes.gif", b"")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "extremes.gif")
        with open(path, "wb") as f:
            f.write(ext)
        frames = frames_of(path)
        failures.check([set(f[0]) for f in frames] == [{127}, {0}], "dithered extremes: %r" %
                       [set(f[0]) for f in frames])
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
