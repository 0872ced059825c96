# Bitmap storage and indexing, Palette entries and ColorConverter's Python
# face. displayio is not in CPython: the expected output is checked in.
import displayio


def store(obj, index, value):
    obj[index] = value


def show(what, fn):
    try:
        print(what, fn())
    except Exception as e:
        print(what, type(e).__name__, e)


# Bits per value and row stride (in words) for value counts and widths.
for width, count in ((10, 2), (10, 17), (3, 65536), (33, 2), (7, 16), (5, 300), (0, 2)):
    b = displayio.Bitmap(width, 2, count)
    print(width, count, b.bits_per_value, len(memoryview(b)) // 4 // 2)
show("too many values", lambda: displayio.Bitmap(1, 1, 65537))
show("zero values", lambda: displayio.Bitmap(1, 1, 0))
show("too wide", lambda: displayio.Bitmap(32768, 1, 2))
show("two arguments", lambda: displayio.Bitmap(1, 1))

# Packing: the leftmost pixel in the most significant bits of its byte.
for count in (2, 4, 16, 256, 65536):
    b = displayio.Bitmap(9, 1, count)
    b[0, 0] = 1
    b[7, 0] = count - 1
    print(count, bytes(memoryview(b)).hex(), b[0], b[7], b[8])

b = displayio.Bitmap(4, 4, 4)
b[5] = 3
print("index 5 is", b[1, 1], b[(1, 1)], b[[1, 1]])
show("index 16", lambda: b[16])
show("index -1", lambda: b[-1])
show("x 4", lambda: b[4, 0])
show("y -1", lambda: b[0, -1])
show("slice", lambda: b[0:2])
show("value 4", lambda: store(b, 0, 4))


def store_none():
    b[0] = None


def delete():
    del b[0]


show("store None", store_none)
show("delete", delete)
b.fill(2)
print("filled", bytes(memoryview(b)).hex())
b.dirty()
b.dirty(1, 1, 2, 2)
show("dirty outside", lambda: b.dirty(0, 0, 5, 1))
b32 = displayio.Bitmap(2, 1, 65536)
b.deinit()
show("after deinit", lambda: b.width)
show("index after deinit", lambda: b[0])
show("empty bitmap index", lambda: displayio.Bitmap(0, 3, 2)[0])

# Palette: integers, byte buffers, tuples; errors.
p = displayio.Palette(4)
print(len(p), bool(p), list(p), p.dither)
p[0] = b"\xff\x00\x00"
p[1] = (0, 255, 0)
p[2] = bytearray(b"\x01\x02\x03\x04")
p[3] = 0x123456
p[-1] = 0xABCDEF
print([hex(c) for c in p])
for bad in (0x1000000, -1, 1.5, b"\x00\x00\x00\x00\x00", b"\x00", [1, 2], "abc"):
    show("store %r" % (bad,), lambda: store(p, 0, bad))
show("index 4", lambda: p[4])
show("slice", lambda: p[0:1])
p.make_transparent(1)
print(p.is_transparent(1), p.is_transparent(0))
p.make_opaque(1)
print(p.is_transparent(1))
show("transparent 4", lambda: p.make_transparent(4))
show("transparent 1.0", lambda: p.make_transparent(1.0))
show("palette 0", lambda: displayio.Palette(0))
print(displayio.Palette(2, dither=True).dither)

# ColorConverter.
c = displayio.ColorConverter()
print([hex(c.convert(v)) for v in (0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0)])
for space, value in (("RGB565", 0xF800), ("RGB565", 0xFFFF), ("RGB565_SWAPPED", 0x00F8), ("RGB555", 0x7FFF),
                     ("BGR565", 0x001F), ("BGR555", 0x001F), ("L8", 0x80), ("BGR555_SWAPPED", 0x1F00)):
    cc = displayio.ColorConverter(input_colorspace=getattr(displayio.Colorspace, space))
    print(space, hex(cc.convert(value)))
print(displayio.Colorspace.RGB565, displayio.Colorspace.BGR555_SWAPPED)
show("positional", lambda: displayio.ColorConverter(displayio.Colorspace.L8))
show("bad space", lambda: displayio.ColorConverter(input_colorspace=3))
c.make_transparent(0xFF00FF)
show("second transparent", lambda: c.make_transparent(0x00FF00))
c.make_opaque(0)
c.make_transparent(0x00FF00)
print("dither", c.dither, displayio.ColorConverter(dither=True).dither)
c.dither = True
print(c.dither)
