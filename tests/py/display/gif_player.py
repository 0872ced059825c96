# driver: GIFs written by PIL and ImageMagick played by gifio.OnDiskGif against PIL's frames
"""gifio.OnDiskGif against PIL.

Animated GIFs from PIL (local palettes, interlaced and not, transparency,
disposal to background) and from ImageMagick (frames of their own size and
place, disposal to the previous contents, transparency) are played frame by
frame by quorrel, with 16-bit colours and with use_palette. Each frame must
equal PIL's composed frame wherever PIL's is opaque: the 16-bit bitmap holds
RGB565 byte-swapped, the 8-bit one palette indices whose colours are PIL's.
Frame counts and delays come from the file; after the last frame playing
starts again from the first. Files that are not GIFs, cut short, and wrong
arguments give clean errors.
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

QUORREL_SIDE = r"""
import displayio, gifio
NAMES = %r

def words(b, palette):
    out = bytearray()
    for y in range(b.height):
        for x in range(b.width):
            v = b[x, y]
            if palette is not None and palette.is_transparent(v):
                v = 0xFFFFFF  # hidden by the palette: shows what lies below
            elif palette is not None:
                c = palette[v]
                v = (c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x1F)
            else:
                v = (v >> 8) | (v & 0xFF) << 8  # back from the byte-swapped form
            out.append(v & 0xFF)
            out.append(v >> 8 & 0xFF)
            out.append(v >> 16)
    return out

for name in NAMES:
    for use_palette in (False, True):
        with gifio.OnDiskGif(name + ".gif", use_palette=use_palette) as g:
            delays = []
            for n in range(g.frame_count + 1):
                delays.append(round(g.next_frame(), 3))
                if n < g.frame_count:
                    open("%%s_%%d_%%d.out" %% (name, use_palette, n), "wb").write(words(g.bitmap, g.palette))
            print(name, use_palette, g.width, g.height, g.frame_count, round(g.duration, 3),
                  round(g.min_delay, 3), round(g.max_delay, 3), delays, g.bitmap.bits_per_value,
                  g.palette is None)
    g.deinit()

def error(f):
    try:
        f()
        return "no error"
    except Exception as e:
        return type(e).__name__ + ": " + str(e)

print(error(lambda: gifio.OnDiskGif("not_gif.gif")))
print(error(lambda: gifio.OnDiskGif("cut.gif")))
print(error(lambda: gifio.OnDiskGif(5)))
print(error(lambda: gifio.OnDiskGif(open("pil_plain.gif"))))
print(error(lambda: gifio.OnDiskGif("missing.gif")))
f = open("pil_plain.gif", "rb")
g = gifio.OnDiskGif(f)
g.deinit()
print(error(lambda: g.next_frame()), error(lambda: g.width), len(f.read(6)))
"""

EXPECTED_ERRORS = """\
ValueError: Invalid file
ValueError: Invalid file
TypeError: filename must be a path or a file opened in byte mode
TypeError: filename must be a path or a file opened in byte mode
OSError: [Errno 2] No such file/directory: missing.gif
ValueError: Object has been deinitialised and can no longer be used ValueError: Object has been deinitialised and can no longer be used 6
"""


def frames(rng, count, size, colours):
    out = []
    for _ in range(count):
        im = Image.new("RGB", size)
        px = im.load()
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours)]
        for y in range(size[1]):
            for x in range(size[0]):
                px[x, y] = palette[(x // 3 + y // 2 + rng.randrange(2)) % colours]
        out.append(im.quantize(colors=colours))
    return out


def pil_gif(images, **options):
    out = io.BytesIO()
    images[0].save(out, "GIF", save_all=True, append_images=images[1:], **options)
    return out.getvalue()


def magick_gif(tmp, rng):
    """Frames of their own size and place over a first full frame, with
    disposal to the previous contents and a transparent colour."""
    parts = []
    for n, (w, h, x, y) in enumerate([(40, 30, 0, 0), (15, 10, 5, 4), (20, 12, 18, 15), (9, 9, 30, 20)]):
        im = Image.new("RGB", (w, h), tuple(rng.randrange(256) for _ in range(3)))
        px = im.load()
        for i in range(w * h // 3):
            px[rng.randrange(w), rng.randrange(h)] = (255, 0, 255) if n else (10, 200, 30)
        path = os.path.join(tmp, "part%d.png" % n)
        im.save(path)
        parts += ["-page", "%dx%d+%d+%d" % (40, 30, x, y), path]
    out = os.path.join(tmp, "magick.gif")
    subprocess.run(["convert", "-delay", "7", "-dispose", "None"] + parts[:3] + ["-dispose", "Previous"] +
                   parts[3:] + ["-transparent", "#ff00ff", "-loop", "0", out], check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read()


def pil_frames(data):
    """Each composed frame (None where it is transparent) and the frame's own rectangle."""
    im = Image.open(io.BytesIO(data))
    out = []
    for n in range(im.n_frames):
        im.seek(n)
        extent = im.dispose_extent
        rgba = im.convert("RGBA")
        out.append(([(r >> 3, g >> 2, b >> 3) if a == 255 else None for r, g, b, a in rgba.getdata()], extent))
    return out


def main():
    quorrel = quorrel_path()
    if left_out(quorrel, "gifio", "giflib"):
        return 0
    failures = Failures()
    rng = random.Random(24)
    with tempfile.TemporaryDirectory(prefix="gif-player-") as tmp:
        magick = magick_gif(tmp, rng)
    transparent = frames(rng, 3, (23, 17), 6)
    gifs = {
        "pil_plain": pil_gif(frames(rng, 3, (31, 20), 8), duration=[50, 120, 80], loop=0, interlace=False),
        "pil_interlaced": pil_gif(frames(rng, 2, (19, 37), 16), duration=100, interlace=True),
        "pil_disposal": pil_gif(transparent, duration=60, disposal=2, transparency=0, optimize=False),
        "magick": magick,
    }
    files = {name + ".gif": data for name, data in gifs.items()}
    files["not_gif.gif"] = b"\x89PNG\r\n\x1a\n not a gif"
    files["cut.gif"] = gifs["pil_plain"][:len(gifs["pil_plain"]) // 2]
    out, err, status, outputs = run_quorrel(quorrel, QUORREL_SIDE % (list(gifs),), files)
    failures.check(status == 0, "quorrel failed: %s" % err)
    lines = out.decode().splitlines()
    for name, data in gifs.items():
        expected = pil_frames(data)
        im = Image.open(io.BytesIO(data))
        delays = []
        for n in range(im.n_frames):
            im.seek(n)
            delays.append(im.info.get("duration", 0) / 1000)
        for use_palette in (False, True):
            info = "%s %s %d %d %d %r %r %r %r %d %s" % (
                name, use_palette, im.size[0], im.size[1], len(expected), round(sum(delays), 3), min(delays),
                max(delays), delays + delays[:1], 8 if use_palette else 16, not use_palette)
            failures.check(info in lines, "%s: info %r, got %r" % (name, info, [l for l in lines if l.startswith(name)]))
            for n, (want, (x0, y0, x1, y1)) in enumerate(expected):
                if use_palette:
                    width = im.size[0]
                    want = [w if x0 <= i % width < x1 and y0 <= i // width < y1 else None for i, w in enumerate(want)]
                key = "%s_%d_%d.out" % (name, use_palette, n)
                raw = outputs.get(key, b"")
                got = [raw[i] | raw[i + 1] << 8 | raw[i + 2] << 16 for i in range(0, len(raw), 3)]
                got = [None if v > 0xFFFF else (v >> 11, (v >> 5) & 0x3F, v & 0x1F) for v in got]
                bad = sum(1 for g, w in zip(got, want) if w is not None and g is not None and g != w)
                failures.check(len(got) == len(want) and bad == 0,
                               "%s palette=%s frame %d: %d of %d pixels differ" % (name, use_palette, n, bad, len(want)))
    errors = "\n".join(line for line in lines if not line.startswith(tuple(gifs))) + "\n"
    failures.check(errors == EXPECTED_ERRORS, "errors:\n%s" % errors)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
