"""A model of bitmaptools written from the tools' stated rules, step by
step as they are stated (the literal Bresenham loop, the midpoint circle with
its 16-bit decision value, single-precision rotozoom), for CPython to make
the gfx tests' expected output. Argument checks are modelled only where the
tests look at them."""
import math
import struct

import displayio


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class _Member:
    def __init__(self, type_name, name, value):
        self.name, self.value, self._type = name, value, type_name

    def __repr__(self):
        return "bitmaptools.%s.%s" % (self._type, self.name)


class BlendMode:
    Normal = _Member("BlendMode", "Normal", 0)
    Screen = _Member("BlendMode", "Screen", 1)


class DitherAlgorithm:
    Atkinson = _Member("DitherAlgorithm", "Atkinson", 0)
    FloydStenberg = _Member("DitherAlgorithm", "FloydStenberg", 1)


def _check_value(bitmap, value):
    if not 0 <= value < 2 ** bitmap.bits_per_value:
        raise ValueError("value")


def rotozoom(dest_bitmap, source_bitmap, *, ox=None, oy=None, dest_clip0=None, dest_clip1=None, px=None, py=None,
             source_clip0=None, source_clip1=None, angle=None, scale=None, skip_index=None):
    dest, src = dest_bitmap, source_bitmap
    if dest.bits_per_value < src.bits_per_value:
        raise ValueError("bits")
    ox = dest.width // 2 if ox is None else ox
    oy = dest.height // 2 if oy is None else oy
    px = src.width // 2 if px is None else px
    py = src.height // 2 if py is None else py
    angle = f32(0.0 if angle is None else angle)
    scale = f32(1.0 if scale is None or scale < 0 else scale)

    def clip(c0, c1, b):
        x0, y0 = (0, 0) if c0 is None else c0
        x1, y1 = (b.width, b.height) if c1 is None else c1
        x0, x1 = min(x0, x1), max(x0, x1)
        y0, y1 = min(y0, y1), max(y0, y1)
        return (max(0, min(b.width, x0)), max(0, min(b.height, y0)), max(0, min(b.width, x1)),
                max(0, min(b.height, y1)))

    dc = clip(dest_clip0, dest_clip1, dest)
    sc = clip(source_clip0, source_clip1, src)
    s, c = f32(math.sin(angle)), f32(math.cos(angle))
    minx, maxx, miny, maxy = dc[2], dc[0], dc[3], dc[1]
    for u in (-px, src.width - px):
        for v in (-py, src.height - py):
            X = int(f32(ox + f32(f32(f32(u * c) - f32(v * s)) * scale)))
            Y = int(f32(oy + f32(f32(f32(u * s) + f32(v * c)) * scale)))
            minx, maxx, miny, maxy = min(minx, X), max(maxx, X), min(miny, Y), max(maxy, Y)
    minx, maxx = max(minx, dc[0]), min(maxx, dc[2] - 1)
    miny, maxy = max(miny, dc[1]), min(maxy, dc[3] - 1)
    dv, du = f32(c / scale), f32(s / scale)
    rowu = f32(f32(px - f32(f32(ox * dv) + f32(oy * du))) + f32(miny * du))
    rowv = f32(f32(py - f32(f32(oy * dv) - f32(ox * du))) + f32(miny * dv))
    for y in range(miny, maxy + 1):
        u = f32(rowu + f32(minx * dv))
        v = f32(rowv - f32(minx * du))
        for x in range(minx, maxx + 1):
            if sc[0] <= u < sc[2] and sc[1] <= v < sc[3]:
                value = src.get(int(u), int(v))
                if skip_index is None or value != skip_index:
                    dest.put(x, y, value)
            u = f32(u + dv)
            v = f32(v - du)
        rowu = f32(rowu + du)
        rowv = f32(rowv + dv)


def blit(dest_bitmap, source_bitmap, x, y, x1=0, y1=0, x2=None, y2=None, *, skip_source_index=None,
         skip_dest_index=None):
    dest, src = dest_bitmap, source_bitmap
    if not 0 <= x <= dest.width or not 0 <= y <= dest.height:
        raise ValueError("x or y")
    if not 0 <= x1 <= src.width or not 0 <= y1 <= src.height:
        raise ValueError("x1 or y1")
    x2 = src.width if x2 is None else x2
    y2 = src.height if y2 is None else y2
    if not x1 <= x2 <= src.width or not y1 <= y2 <= src.height:
        raise ValueError("x2 or y2")
    cols = range(x1, x2) if not x1 < x else range(x2 - 1, x1 - 1, -1)
    rows = range(y1, y2) if not y1 < y else range(y2 - 1, y1 - 1, -1)
    for sy in rows:
        for sx in cols:
            dx, dy = x + sx - x1, y + sy - y1
            if not (0 <= dx < dest.width and 0 <= dy < dest.height):
                continue
            value = src.get(sx, sy)
            if skip_dest_index is not None and dest.get(dx, dy) == skip_dest_index:
                continue
            if skip_source_index is not None and value == skip_source_index:
                continue
            dest.put(dx, dy, value)


def arrayblit(bitmap, data, x1=0, y1=0, x2=None, y2=None, skip_index=None):
    x2 = bitmap.width if x2 is None else x2
    y2 = bitmap.height if y2 is None else y2
    if len(data) < (x2 - x1) * (y2 - y1):
        raise IndexError("index out of range")
    mask = 2 ** bitmap.bits_per_value - 1
    i = 0
    for y in range(y1, y2):
        for x in range(x1, x2):
            value = data[i]
            i += 1
            if skip_index is not None and value == skip_index:
                continue
            bitmap.put(x, y, value & mask)


def readinto(bitmap, file, bits_per_pixel, element_size=1, reverse_pixels_in_element=False,
             swap_bytes_in_element=False, reverse_rows=False):
    if element_size not in (1, 2, 4) or bits_per_pixel not in (1, 2, 4, 8, 16, 24, 32) or (
            bits_per_pixel == 24 and element_size != 1):
        raise ValueError("sizes")
    row_bytes = element_size * -(-bits_per_pixel * bitmap.width // (8 * element_size))
    mask = 2 ** bitmap.bits_per_value - 1
    for row in range(bitmap.height):
        data = file.read(row_bytes)
        if len(data) < row_bytes:
            raise EOFError()
        if swap_bytes_in_element and element_size > 1:
            data = b"".join(data[i:i + element_size][::-1] for i in range(0, len(data), element_size))
        y = bitmap.height - 1 - row if reverse_rows else row
        for x in range(bitmap.width):
            if bits_per_pixel < 8:
                per_byte = 8 // bits_per_pixel
                byte = data[x // per_byte]
                k = x % per_byte
                position = per_byte - 1 - k if reverse_pixels_in_element else k
                value = (byte >> (position * bits_per_pixel)) & (2 ** bits_per_pixel - 1)
            elif bits_per_pixel == 24:
                value = data[3 * x] << 16 | data[3 * x + 1] << 8 | data[3 * x + 2]
            else:
                n = bits_per_pixel // 8
                value = int.from_bytes(data[n * x:n * x + n], "little")
            bitmap.put(x, y, value & mask)


def fill_region(dest_bitmap, x1, y1, x2, y2, value):
    _check_value(dest_bitmap, value)
    for y in range(max(0, min(y1, y2)), min(dest_bitmap.height, max(y1, y2))):
        for x in range(max(0, min(x1, x2)), min(dest_bitmap.width, max(x1, x2))):
            dest_bitmap.put(x, y, value)


def boundary_fill(dest_bitmap, x, y, fill_color_value, replaced_color_value=2147483647):
    b = dest_bitmap
    if fill_color_value == replaced_color_value:
        return
    _check_value(b, fill_color_value)
    if replaced_color_value == 2147483647:
        replaced_color_value = b.get(x, y)
    if fill_color_value == replaced_color_value:
        return
    queue = [(x, y)]
    while queue:
        px, py = queue.pop(0)
        if b.get(px, py) != replaced_color_value:
            continue
        b.put(px, py, fill_color_value)
        if py > 0:
            queue.append((px, py - 1))
        if px > 0:
            queue.append((px - 1, py))
        if px + 1 < b.width:
            queue.append((px + 1, py))
        if py + 1 < b.height:
            queue.append((px, py + 1))


def _line(b, x1, y1, x2, y2, value):
    if x1 == x2:
        for y in range(max(0, min(y1, y2)), min(b.height - 1, max(y1, y2)) + 1):
            b.put(x1, y, value)
        return
    if y1 == y2:
        for x in range(max(0, min(x1, x2)), min(b.width - 1, max(x1, x2)) + 1):
            b.put(x, y1, value)
        return
    steep = abs(y2 - y1) > abs(x2 - x1)
    if steep:
        x1, y1, x2, y2 = y1, x1, y2, x2
    if x1 > x2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    D = x2 - x1
    d = abs(y2 - y1)
    err = float(D // 2)
    ystep = 1 if y1 < y2 else -1
    y = y1
    for x in range(x1, x2 + 1):
        if steep:
            b.put(y, x, value)
        else:
            b.put(x, y, value)
        err -= d
        if err < 0:
            y += ystep
            err += D


def draw_line(dest_bitmap, x1, y1, x2, y2, value):
    _check_value(dest_bitmap, value)
    _line(dest_bitmap, x1, y1, x2, y2, value)


def draw_polygon(dest_bitmap, xs, ys, value, close=True):
    _check_value(dest_bitmap, value)
    if xs.itemsize != ys.itemsize:
        raise ValueError("sizes")
    if len(xs) != len(ys):
        raise ValueError("lengths")
    n = len(xs)
    for i in range(n - 1):
        _line(dest_bitmap, xs[i], ys[i], xs[i + 1], ys[i + 1], value)
    if close and n:
        _line(dest_bitmap, xs[n - 1], ys[n - 1], xs[0], ys[0], value)


def draw_circle(dest_bitmap, x, y, radius, value):
    _check_value(dest_bitmap, value)
    if not 0 <= x <= dest_bitmap.width or not 0 <= y <= dest_bitmap.height or radius < 0:
        raise ValueError("x, y or radius")
    b = dest_bitmap
    i, r, d = 0, radius, i16(3 - 2 * radius)
    while r >= i:
        for px, py in ((x + i, y + r), (x - i, y + r), (x + i, y - r), (x - i, y - r), (x + r, y + i),
                       (x - r, y + i), (x + r, y - i), (x - r, y - i)):
            b.put(px, py, value)
        if d > 0:
            d = i16(d + 4 * (i - r) + 10)
            r -= 1
        else:
            d = i16(d + 4 * i + 6)
        i += 1


def replace_color(bitmap, old_color, new_color):
    for x in range(bitmap.width):
        for y in range(bitmap.height):
            if bitmap.get(x, y) == old_color:
                bitmap.put(x, y, new_color)


def _swap(p):
    return ((p & 0xFF) << 8) | (p >> 8)


def alphablend(dest_bitmap, source_bitmap_1, source_bitmap_2, colorspace, factor_1=None, factor_2=None, *,
               blendmode=BlendMode.Normal, skip_source1_index=None, skip_source2_index=None):
    bitmaps = (dest_bitmap, source_bitmap_1, source_bitmap_2)
    if len(set((b.width, b.height, b.bits_per_value) for b in bitmaps)) != 1:
        raise ValueError("sizes")
    if colorspace.name == "L8" and dest_bitmap.bits_per_value != 8:
        raise ValueError("L8 depth")
    if colorspace.name in ("RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED"):
        if dest_bitmap.bits_per_value != 16:
            raise ValueError("565 depth")
    elif colorspace.name != "L8":
        raise ValueError("colorspace")
    factor_1 = f32(0.5 if factor_1 is None else factor_1)
    factor_2 = f32(1 - factor_1) if factor_2 is None else f32(factor_2)
    F1, F2 = int(f32(factor_1 * 256)), int(f32(factor_2 * 256))
    A = F1 + F2 - trunc_div(F1 * F2, 256)
    K = 256 - F2

    def blend(c1, c2):
        if A == 0:
            return 0
        if blendmode.value == 1:
            return trunc_div(F1 * c1 + F2 * c2 - trunc_div((F1 * c1) * (F2 * c2), 65536), A)
        return trunc_div(F2 * c2 + trunc_div(K * (F1 * c1), 256), A)

    l8 = colorspace.name == "L8"
    swapped = colorspace.name.endswith("SWAPPED")
    for y in range(dest_bitmap.height):
        for x in range(dest_bitmap.width):
            p1, p2 = source_bitmap_1.get(x, y), source_bitmap_2.get(x, y)
            if l8:
                s1 = skip_source1_index is not None and (p1 & 0xFF) == (skip_source1_index & 0xFF)
                s2 = skip_source2_index is not None and (p2 & 0xFF) == (skip_source2_index & 0xFF)
                if s1 and s2:
                    continue
                r = trunc_div(F2 * p2, 256) if s1 else trunc_div(F1 * p1, 256) if s2 else blend(p1, p2)
                dest_bitmap.put(x, y, max(0, min(255, r)))
                continue
            if swapped:
                p1, p2 = _swap(p1), _swap(p2)
            s1 = skip_source1_index is not None and p1 == skip_source1_index
            s2 = skip_source2_index is not None and p2 == skip_source2_index
            if s1 and s2:
                continue

            def scaled(p, f):
                return ((trunc_div((p & 0xF800) * f, 256) & 0xF800) | (trunc_div((p & 0x07E0) * f, 256) & 0x07E0)
                        | (trunc_div((p & 0x1F) * f, 256) & 0x1F))

            if s1:
                r = scaled(p2, F2)
            elif s2:
                r = scaled(p1, F1)
            else:
                R = blend((p1 >> 8) & 0xF8, (p2 >> 8) & 0xF8)
                G = blend((p1 >> 3) & 0xFC, (p2 >> 3) & 0xFC)
                B = blend((p1 << 3) & 0xFF, (p2 << 3) & 0xFF)
                r = (R << 8) & 0xF800 | (G << 3) & 0x07E0 | (B >> 3) & 0x1F
            dest_bitmap.put(x, y, _swap(r) if swapped else r)


_DITHER = {
    0: (2, 32, [(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)]),
    1: (1, 112, [(-1, 1, 48), (0, 1, 80), (1, 1, 16)]),
}


def dither(dest_bitmap, source_bitmap, source_colorspace, algorithm=DitherAlgorithm.Atkinson):
    if (dest_bitmap.width, dest_bitmap.height) != (source_bitmap.width, source_bitmap.height):
        raise TypeError("sizes")
    if dest_bitmap.bits_per_value not in (1, 16):
        raise TypeError("dest depth")
    if not ((source_colorspace.name == "L8" and source_bitmap.bits_per_value == 8) or
            (source_colorspace.name in ("RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED") and
             source_bitmap.bits_per_value == 16)):
        raise TypeError("source")
    mx, dl, terms = _DITHER[algorithm.value]
    w, h = source_bitmap.width, source_bitmap.height
    name = source_colorspace.name

    def luminance(y):
        out = []
        for x in range(w):
            p = source_bitmap.get(x, y)
            if source_bitmap.bits_per_value == 8:
                out.append(p)
                continue
            if name.endswith("SWAPPED"):
                p = _swap(p)
            g, hi, lo = (p >> 3) & 0xFC, (p >> 8) & 0xF8, (p << 3) & 0xFF
            r, b = (lo, hi) if name.startswith("BGR") else (hi, lo)
            out.append((154 * g + 78 * r + 29 * b) >> 8)
        return out

    # Working rows indexed from -mx; the margins take error nobody reads.
    rows = [dict() for _ in range(3)]
    for k in range(3):
        if k < h:
            rows[k].update(enumerate(luminance(k)))
    carry = 0
    for y in range(h):
        order = range(w - 1, -1, -1) if y & 1 else range(w)
        bits = [0] * w
        for x in order:
            e = rows[0].get(x, 0) + carry
            bits[x] = 1 if e > 127 else 0
            q = i16(e - 255 if bits[x] else e)
            for dx, dy, share in terms:
                at = x - dx if y & 1 else x + dx
                rows[dy][at] = i16(rows[dy].get(at, 0) + trunc_div(q * share, 256))
            carry = trunc_div(q * dl, 256)
        for x in range(w):
            dest_bitmap.put(x, y, (0xFFFF if bits[x] else 0) if dest_bitmap.bits_per_value == 16 else bits[x])
        rows = [rows[1], rows[2], rows[0]]
        if y + 3 < h:
            rows[2].update(enumerate(luminance(y + 3)))
