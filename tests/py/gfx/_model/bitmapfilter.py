"""A model of bitmapfilter written from the filters' stated rules (16.16
fixed point on the 5- and 6-bit channels of byte-swapped RGB565 pixels), for
CPython to make the gfx tests' expected output."""
import collections
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def rnd(x):
    """Half away from zero."""
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


ChannelScale = collections.namedtuple("ChannelScale", "r g b")
ChannelScaleOffset = collections.namedtuple("ChannelScaleOffset", "r g b r_add g_add b_add")
ChannelMixer = collections.namedtuple("ChannelMixer", "rr rg rb gr gg gb br bg bb")
ChannelMixerOffset = collections.namedtuple("ChannelMixerOffset", "rr rg rb r_add gr gg gb g_add br bg bb b_add")


def _swap(v):
    return ((v & 0xFF) << 8) | (v >> 8)


def _split(s):
    p = _swap(s)
    return p >> 11, (p >> 5) & 63, p & 31


def _join(r, g, b):
    return _swap((r << 11) | (g << 5) | b)


def _wide(r5, g6, b5):
    return r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2


def _luma(s):
    r8, g8, b8 = _wide(*_split(s))
    return (38 * r8 + 75 * g8 + 15 * b8) >> 7


def _check(b):
    if b.bits_per_value != 16:
        raise ValueError("16 bits")


def _clamp(v, lo, hi):
    return max(lo, min(hi, v))


def _pixels(bitmap, mask):
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            if mask is None or mask.get(x, y) == 0:
                yield x, y


def morph(bitmap, weights, mul=None, add=0, threshold=False, offset=0, invert=False, mask=None):
    _check(bitmap)
    n = len(weights)
    side = math.isqrt(n)
    if n == 0 or side * side != n or side % 2 == 0:
        raise ValueError("weights")
    k = side // 2
    total = sum(weights)
    mul = f32(mul) if mul is not None else f32(1 / total) if total else 1.0
    m = rnd(f32(mul * 65536))
    b = rnd(f32(f32(add) * 4128768))
    w, h = bitmap.width, bitmap.height
    original = [[bitmap.get(x, y) for x in range(w)] for y in range(h)]
    for x, y in _pixels(bitmap, mask):
        sr = sg = sb = 0
        for j in range(side):
            for i in range(side):
                r5, g6, b5 = _split(original[_clamp(y + j - k, 0, h - 1)][_clamp(x + i - k, 0, w - 1)])
                wt = weights[j * side + i]
                sr, sg, sb = sr + wt * r5, sg + wt * g6, sb + wt * b5
        new = _join(_clamp((m * sr + b) >> 16, 0, 31), _clamp((m * sg + 2 * b) >> 16, 0, 63),
                    _clamp((m * sb + b) >> 16, 0, 31))
        if threshold:
            new = 0xFFFF if ((_luma(new) - offset < _luma(original[y][x])) != invert) else 0
        bitmap.put(x, y, new)
    return bitmap


_K = [65536, 32768, 65536, 2031585, 131072, 65536, 131072, 4128705, 65536, 32768, 65536, 2031585]


def mix(bitmap, weights, mask=None):
    _check(bitmap)
    m = [0.0] * 12
    if type(weights) is ChannelScale:
        m[0], m[5], m[10] = weights
    elif type(weights) is ChannelScaleOffset:
        m[0], m[5], m[10] = weights.r, weights.g, weights.b
        m[3], m[7], m[11] = weights.r_add, weights.g_add, weights.b_add
    elif type(weights) is ChannelMixer:
        m[0:3], m[4:7], m[8:11] = weights[0:3], weights[3:6], weights[6:9]
    elif type(weights) is ChannelMixerOffset:
        m = list(weights)
    else:
        raise ValueError("weights")
    fixed = [rnd(f32(f32(v) * k)) for v, k in zip(m, _K)]
    for x, y in _pixels(bitmap, mask):
        r5, g6, b5 = _split(bitmap.get(x, y))
        out = []
        for row, limit in ((0, 31), (1, 63), (2, 31)):
            f = fixed[4 * row:4 * row + 4]
            out.append(_clamp((f[0] * r5 + f[1] * g6 + f[2] * b5 + f[3]) >> 16, 0, limit))
        bitmap.put(x, y, _join(*out))
    return bitmap


def _s8(v):
    v &= 0xFF
    return v - 256 if v & 0x80 else v


def solarize(bitmap, threshold=0.5, mask=None):
    _check(bitmap)
    t = rnd(f32(f32(threshold) * 256))
    for x, y in _pixels(bitmap, mask):
        s = bitmap.get(x, y)
        Y = _luma(s)
        if Y <= t:
            continue
        r8, g8, b8 = _wide(*_split(s))
        U = _s8((64 * b8 - 21 * r8 - 43 * g8) >> 7)
        V = _s8((64 * r8 - 54 * g8 - 10 * b8) >> 7)
        yy = _clamp(2 * t - Y, 0, 255)
        r = _clamp(yy + ((91881 * V) >> 16), 0, 255)
        g = _clamp(yy - ((22554 * U + 46802 * V) >> 16), 0, 255)
        b = _clamp(yy + ((116130 * U) >> 16), 0, 255)
        bitmap.put(x, y, _swap((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3))
    return bitmap


def lookup(bitmap, lookup, mask=None):
    _check(bitmap)
    if isinstance(lookup, tuple):
        if len(lookup) != 3:
            raise ValueError("lookup")
        fr, fg, fb = lookup
    else:
        fr = fg = fb = lookup

    def table(f, levels):
        return [_clamp(rnd(f32(levels * f(f32(i / levels)))), 0, levels) for i in range(levels + 1)]

    r, g, b = table(fr, 31), table(fg, 63), table(fb, 31)
    for x, y in _pixels(bitmap, mask):
        r5, g6, b5 = _split(bitmap.get(x, y))
        bitmap.put(x, y, _join(r[r5], g[g6], b[b5]))
    return bitmap


def false_color(bitmap, palette, mask=None):
    _check(bitmap)
    if len(palette) != 256:
        raise ValueError("palette")
    colors = [(c >> 8) & 0xF800 | (c >> 5) & 0x07E0 | (c >> 3) & 0x1F for c in (palette[i] for i in range(256))]
    for x, y in _pixels(bitmap, mask):
        bitmap.put(x, y, _swap(colors[_luma(bitmap.get(x, y))]))
    return bitmap


def blend_precompute(lookup, table=None):
    table = bytearray(4096) if table is None else table
    if len(table) != 4096:
        raise TypeError("table")
    step = f32(1 / 63)
    for i in range(64):
        for j in range(64):
            v = lookup(f32(i * step), f32(j * step))
            table[i * 64 + j] = 0 if v < 0 else 63 if v > 1 else rnd(f32(63 * f32(v)))
    return table


def blend(dest, src1, src2, lookup, mask=None):
    for b in (dest, src1, src2):
        _check(b)
    if callable(lookup):
        lookup = blend_precompute(lookup)
    if len(lookup) != 4096:
        raise TypeError("lookup")
    for y in range(dest.height):
        for x in range(dest.width):
            if mask is not None and mask.get(x, y):
                dest.put(x, y, src1.get(x, y))
                continue
            (r1, g1, b1), (r2, g2, b2) = _split(src1.get(x, y)), _split(src2.get(x, y))

            def w(c):
                return 2 * c + (c & 1)

            r = lookup[w(r1) * 64 + w(r2)] >> 1
            g = lookup[g1 * 64 + g2]
            b = lookup[w(b1) * 64 + w(b2)] >> 1
            dest.put(x, y, _join(r & 31, g & 63, b & 31))
    return dest
