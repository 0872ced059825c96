# bitmaptools on seeded bitmaps: every tool, with coordinates inside, on
# the edges and far outside. The expected output is what the independent
# model in _model/ (written from the tools' stated rules) prints when
# CPython runs this same script:
#   cd tests/py/gfx && /usr/bin/python3 bitmaptools_ops.py > bitmaptools_ops.py.exp
import io
import sys
from array import array

# CPython runs the model; the firmware has the modules built in.
if sys.implementation.name == "cpython":
    sys.path.insert(0, "_model")
import bitmaptools
import displayio

seed = 12345


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


def random_bitmap(w, h, count):
    b = displayio.Bitmap(w, h, count)
    for y in range(h):
        for x in range(w):
            b[x, y] = rand(count)
    return b


def rows(b):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    for y in range(b.height):
        print("".join(digits[b[x, y]] if b[x, y] < 36 else "+" for x in range(b.width)))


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


print("-- lines")
b = displayio.Bitmap(24, 12, 4)
bitmaptools.draw_line(b, 0, 0, 4, 2, 1)
bitmaptools.draw_line(b, 23, 0, 10, 11, 2)
bitmaptools.draw_line(b, 5, 11, 7, 0, 3)
bitmaptools.draw_line(b, -100000, 5, 100000, 5, 1)
bitmaptools.draw_line(b, 20, -50000, 20, 50000, 1)
bitmaptools.draw_line(b, -1000000, -999990, 1000000, 1000010, 2)
bitmaptools.draw_line(b, 30, 2, -7, 9, 3)
rows(b)
print(outcome(bitmaptools.draw_line, b, 0, 0, 1, 1, 4))

print("-- circles")
b = displayio.Bitmap(24, 16, 2)
for x, y, r in ((3, 3, 0), (8, 3, 1), (16, 8, 5), (0, 16, 6), (24, 0, 9)):
    bitmaptools.draw_circle(b, x, y, r, 1)
rows(b)
b = displayio.Bitmap(16, 8, 2)
bitmaptools.draw_circle(b, 8, 4, 40000, 1)
bitmaptools.draw_circle(b, 0, 0, 17, 1)
rows(b)
print(outcome(bitmaptools.draw_circle, b, 17, 0, 1, 1), outcome(bitmaptools.draw_circle, b, 0, 0, -1, 1))

print("-- polygons")
b = displayio.Bitmap(20, 12, 4)
bitmaptools.draw_polygon(b, array("h", [1, 18, 10]), array("h", [1, 3, 11]), 1)
bitmaptools.draw_polygon(b, array("b", [0, 5, 5]), array("b", [10, 10, 6]), 2, close=False)
bitmaptools.draw_polygon(b, array("i", [-70000, 70000, 15]), array("i", [6, 6, -90000]), 3)
bitmaptools.draw_polygon(b, array("h"), array("h"), 3)
rows(b)
print(outcome(bitmaptools.draw_polygon, b, array("h", [1]), array("b", [1]), 1))
print(outcome(bitmaptools.draw_polygon, b, array("h", [1, 2]), array("h", [1]), 1))

print("-- fill_region and replace_color")
b = displayio.Bitmap(12, 6, 8)
bitmaptools.fill_region(b, 9, 4, 2, 1, 5)
bitmaptools.fill_region(b, -100000, -5, 3, 100000, 3)
bitmaptools.fill_region(b, 11, 5, 40000, 40000, 7)
bitmaptools.replace_color(b, 3, 6)
rows(b)

print("-- boundary_fill")
b = displayio.Bitmap(16, 10, 4)
bitmaptools.draw_polygon(b, array("h", [1, 14, 14, 1]), array("h", [1, 1, 8, 8]), 1)
bitmaptools.draw_line(b, 7, 1, 7, 6, 1)
bitmaptools.boundary_fill(b, 3, 3, 2)
bitmaptools.boundary_fill(b, 0, 0, 3, 0)
bitmaptools.boundary_fill(b, 10, 4, 2, 2)
rows(b)

print("-- blit")
src = random_bitmap(10, 8, 16)
b = displayio.Bitmap(14, 10, 16)
bitmaptools.blit(b, src, 2, 1)
bitmaptools.blit(b, src, 9, 6, x1=2, y1=3, x2=8, y2=7, skip_source_index=5)
bitmaptools.blit(b, src, 0, 0, x1=6, y1=6, skip_dest_index=0)
rows(b)
for dx, dy in ((1, 0), (0, 1), (-1, 0), (0, -1), (3, 2)):
    b = random_bitmap(10, 6, 16)
    x1, y1 = max(0, -dx), max(0, -dy)
    bitmaptools.blit(b, b, max(0, dx), max(0, dy), x1=x1, y1=y1, x2=10 - max(0, dx), y2=6 - max(0, dy))
    print(dx, dy, digest(b))
print(outcome(bitmaptools.blit, b, src, 15, 0), outcome(bitmaptools.blit, b, src, 0, 0, x1=11))

print("-- arrayblit")
b = displayio.Bitmap(8, 5, 16)
bitmaptools.arrayblit(b, array("H", [rand(40) for _ in range(40)]))
bitmaptools.arrayblit(b, bytes(range(1, 7)), 1, 1, 4, 3, skip_index=4)
bitmaptools.arrayblit(b, array("i", [-1, 17, 2]), 5, 4, 8)
rows(b)
print(outcome(bitmaptools.arrayblit, b, bytes(5), 0, 0, 3, 2))

print("-- readinto")
for bits, element, reverse, swap, flip in ((1, 1, False, False, False), (1, 1, True, False, True),
                                            (2, 1, False, False, False), (4, 2, True, True, False),
                                            (8, 1, False, False, True), (16, 2, False, True, False),
                                            (16, 4, False, True, False), (24, 1, False, False, False),
                                            (32, 4, False, False, True), (32, 4, False, True, False)):
    b = displayio.Bitmap(7, 3, 65536)
    data = bytes(rand(256) for _ in range(200))
    bitmaptools.readinto(b, io.BytesIO(data), bits, element, reverse, swap, flip)
    print(bits, element, reverse, swap, flip, digest(b))
b = displayio.Bitmap(8, 1, 2)
bitmaptools.readinto(b, io.BytesIO(b"\x01"), 1)
print(b[0], b[7])
bitmaptools.readinto(b, io.BytesIO(b"\x01"), 1, reverse_pixels_in_element=True)
print(b[0], b[7])
print(outcome(bitmaptools.readinto, b, io.BytesIO(b""), 1), outcome(bitmaptools.readinto, b, io.BytesIO(b"ab"), 3),
      outcome(bitmaptools.readinto, b, io.BytesIO(b"ab"), 24, 2))

print("-- rotozoom")
src = random_bitmap(20, 14, 16)
for angle, scale, extra in ((None, None, {}), (0.5, 1.0, {}), (1.0, 1.5, {}), (2.5, 0.75, {"skip_index": 3}),
                            (-0.3, 2.0, {"ox": 5, "oy": 30, "px": 0, "py": 0}),
                            (0.8, 1.25, {"dest_clip0": (30, 25), "dest_clip1": (4, 6)}),
                            (4.0, 1.0, {"source_clip0": (3, 2), "source_clip1": [15, 11]}),
                            (0.2, -3.0, {"ox": 100000, "oy": -100000})):
    b = displayio.Bitmap(32, 28, 16)
    bitmaptools.rotozoom(b, src, angle=angle, scale=scale, **extra)
    print(angle, scale, sorted(extra), digest(b))
b = displayio.Bitmap(24, 16, 16)
bitmaptools.rotozoom(b, src)
rows(b)
print(outcome(bitmaptools.rotozoom, displayio.Bitmap(4, 4, 2), src))

print("-- alphablend")


def rgb565_bitmap(w, h):
    b = displayio.Bitmap(w, h, 65536)
    for i in range(w * h):
        b[i] = rand(65536)
    return b


s1, s2 = rgb565_bitmap(9, 5), rgb565_bitmap(9, 5)
cs = displayio.Colorspace
for space in (cs.RGB565, cs.RGB565_SWAPPED, cs.BGR565, cs.BGR565_SWAPPED):
    for mode in (bitmaptools.BlendMode.Normal, bitmaptools.BlendMode.Screen):
        for f1, f2 in ((None, None), (0.25, 0.6), (1.0, 0.0), (0.0, 0.0), (0.7, None)):
            d = displayio.Bitmap(9, 5, 65536)
            bitmaptools.alphablend(d, s1, s2, space, f1, f2, blendmode=mode)
            print(space, mode, f1, f2, digest(d))
    d = rgb565_bitmap(9, 5)
    bitmaptools.alphablend(d, s1, s2, space, 0.4, skip_source1_index=s1[3], skip_source2_index=s2[4])
    print(space, "skips", digest(d))
d = displayio.Bitmap(9, 5, 65536)
bitmaptools.alphablend(d, s1, s1, cs.RGB565, 1.0, 0.0)
print(all(d[i] == s1[i] for i in range(45)))
g1, g2 = random_bitmap(9, 5, 256), random_bitmap(9, 5, 256)
for mode in (bitmaptools.BlendMode.Normal, bitmaptools.BlendMode.Screen):
    for f1, f2 in ((None, None), (0.3, 0.9), (1.5, 0.5)):
        d = displayio.Bitmap(9, 5, 256)
        bitmaptools.alphablend(d, g1, g2, cs.L8, f1, f2, blendmode=mode)
        print("L8", mode, f1, f2, digest(d))
d = random_bitmap(9, 5, 256)
bitmaptools.alphablend(d, g1, g2, cs.L8, skip_source1_index=g1[0], skip_source2_index=g2[1])
print("L8 skips", digest(d))
print(outcome(bitmaptools.alphablend, d, g1, g2, cs.RGB565), outcome(bitmaptools.alphablend, d, g1, s2, cs.L8),
      outcome(bitmaptools.alphablend, d, g1, g2, cs.RGB888))

print("-- dither")
grad = displayio.Bitmap(20, 9, 65536)
for y in range(9):
    for x in range(20):
        r, g, b5 = (x * 31) // 19, (y * 63) // 8, ((x + y) * 31) // 27
        grad[x, y] = (r << 11) | (g << 5) | b5
grey = displayio.Bitmap(20, 9, 256)
for i in range(180):
    grey[i] = rand(256)
for algorithm in (bitmaptools.DitherAlgorithm.Atkinson, bitmaptools.DitherAlgorithm.FloydStenberg):
    for space in (cs.RGB565, cs.BGR565_SWAPPED):
        d = displayio.Bitmap(20, 9, 2)
        bitmaptools.dither(d, grad, space, algorithm)
        print(algorithm, space)
        rows(d)
    d = displayio.Bitmap(20, 9, 65536)
    bitmaptools.dither(d, grey, cs.L8, algorithm)
    print(algorithm, "L8", digest(d), set(d[i] for i in range(180)))
mid = displayio.Bitmap(16, 4, 256)
mid.fill(128)
d = displayio.Bitmap(16, 4, 2)
bitmaptools.dither(d, mid, cs.L8)
rows(d)
print(outcome(bitmaptools.dither, d, grad, cs.RGB565), outcome(bitmaptools.dither, grey, grey, cs.L8))
