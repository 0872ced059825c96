# bitmapfilter on seeded byte-swapped RGB565 bitmaps: every filter, with
# and without a mask. The expected output is what the independent model in
# _model/ (written from the filters' stated rules) prints when CPython runs
# this same script:
#   cd tests/py/gfx && /usr/bin/python3 bitmapfilter_ops.py > bitmapfilter_ops.py.exp
# Weights and thresholds are chosen exact in single precision, and the
# curves and blend functions never land half-way between two levels.
import sys

# CPython runs the model; the firmware has the modules built in.
if sys.implementation.name == "cpython":
    sys.path.insert(0, "_model")
import bitmapfilter
import displayio

seed = 4242


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


def image(w=11, h=7):
    b = displayio.Bitmap(w, h, 65536)
    for i in range(w * h):
        b[i] = rand(65536)
    return b


def checker(w=11, h=7):
    m = displayio.Bitmap(w, h, 2)
    for y in range(h):
        for x in range(w):
            m[x, y] = (x + y) % 3 == 0
    return m


def digest(b):
    total = 0
    for y in range(b.height):
        for x in range(b.width):
            total = (total * 31 + b[x, y] + 1) & 0xFFFFFFFF
    return "%08x" % total


def outcome(f, *args, **kw):
    try:
        f(*args, **kw)
        return "ok"
    except Exception as e:
        return type(e).__name__


print("-- morph")
source = image()
for weights, kw in (([0, 0, 0, 0, 1, 0, 0, 0, 0], {}), ([1, 2, 1, 2, 4, 2, 1, 2, 1], {}),
                    ([-1, -1, -1, -1, 8, -1, -1, -1, -1], {}), ([1] * 25, {}), ([3], {"mul": 0.5, "add": 0.25}),
                    ([1, 2, 1, 2, 4, 2, 1, 2, 1], {"threshold": True, "offset": 3}),
                    ([1, 2, 1, 2, 4, 2, 1, 2, 1], {"threshold": True, "invert": True}),
                    ([0, -1, 0, -1, 5, -1, 0, -1, 0], {"mask": checker()}), ([1] * 49, {"add": -0.5})):
    b = image()
    for i in range(77):
        b[i] = source[i]
    result = bitmapfilter.morph(b, weights, **kw)
    print(len(weights), sorted(kw), result is b, digest(b))
tiny = image(2, 1)
bitmapfilter.morph(tiny, [1] * 9)
print(digest(tiny))
print(outcome(bitmapfilter.morph, image(), [1] * 8), outcome(bitmapfilter.morph, image(), [1] * 4),
      outcome(bitmapfilter.morph, displayio.Bitmap(3, 3, 256), [1]))

print("-- mix")
for weights in (bitmapfilter.ChannelScale(0.5, 1.25, 2.0), bitmapfilter.ChannelScale(r=0.0, g=1.0, b=1.0),
                bitmapfilter.ChannelScaleOffset(r=1.0, g=0.5, b=1.0, r_add=0.25, g_add=-0.125, b_add=0.0),
                bitmapfilter.ChannelMixer(0.25, 0.5, 0.25, 0.25, 0.5, 0.25, 0.25, 0.5, 0.25),
                bitmapfilter.ChannelMixerOffset(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0.5)):
    b = image()
    bitmapfilter.mix(b, weights)
    print(type(weights).__name__, digest(b))
b = image()
bitmapfilter.mix(b, bitmapfilter.ChannelScale(2.0, 2.0, 2.0), mask=checker())
print("masked", digest(b))
print(outcome(bitmapfilter.mix, image(), (1, 1, 1)))

print("-- solarize")
for threshold in (None, 0.25, 0.75):
    b = image()
    if threshold is None:
        bitmapfilter.solarize(b)
    else:
        bitmapfilter.solarize(b, threshold, mask=checker() if threshold > 0.5 else None)
    print(threshold, digest(b))

print("-- lookup")
for curve in (lambda x: 1 - x, (lambda x: x * x, lambda x: 1.0, lambda x: x), lambda x: 2 * x - 0.25):
    b = image()
    bitmapfilter.lookup(b, curve)
    print(digest(b))
print(outcome(bitmapfilter.lookup, image(), (abs, abs)))

print("-- false_color")
p = displayio.Palette(256)
for i in range(256):
    p[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF)
b = image()
bitmapfilter.false_color(b, p)
print(digest(b))
b = image()
bitmapfilter.false_color(b, p, mask=checker())
print(digest(b))
print(outcome(bitmapfilter.false_color, image(), displayio.Palette(255)))

print("-- blend")
table = bitmapfilter.blend_precompute(lambda a, b: a * b)
print(len(table), sum(table), table[63 * 64 + 63], table[0], table[32 * 64 + 63])
table2 = bytearray(4096)
print(bitmapfilter.blend_precompute(lambda a, b: 2.0, table2) is table2, set(table2))
print(set(bitmapfilter.blend_precompute(lambda a, b: a - 1.5)))
a, c = image(), image()
for lookup in (table, lambda a, b: max(a, b), lambda a, b: min(1.0, a + b)):
    d = image()
    bitmapfilter.blend(d, a, c, lookup)
    print(digest(d))
d = image()
bitmapfilter.blend(d, a, c, lambda a, b: 1 - a * b, mask=checker())
print(digest(d))
print(outcome(bitmapfilter.blend, image(), a, c, bytes(100)),
      outcome(bitmapfilter.blend_precompute, lambda a, b: 0, bytes(4096)))
