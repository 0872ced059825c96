#!/usr/bin/python3
"""Makes the firmware's fonts from the X11 misc-fixed fonts (public domain,
Debian package xfonts-base; see COPYING.misc-fixed beside this file).

    make_fonts.py builtin OUT.cpp        the built-in 6x12 font's glyph bitmap
    make_fonts.py ondisk OUT.lvfontbin   the on-disk terminal font
        [--font PCF] [--ranges A-B,C-D] [--cmap tiny|sparse|full|mixed]
        [--wide A-B] [--default-advance N]

The on-disk font is the binary font format that lvfontio.OnDiskFont reads
(little-endian tables of "head", "cmap", "loca" and "glyf"). By default it
holds the 6x12 font's Latin, Greek, Cyrillic, box-drawing and block glyphs
and, as full-width glyphs, the fullwidth forms U+FF01..U+FF5E drawn as the
ASCII glyphs doubled across. The options make the small fonts the tests use.
"""
import argparse
import gzip
import os
import struct
import sys

MISC = "/usr/share/fonts/X11/misc"
HERE = os.path.dirname(os.path.abspath(__file__))

# ---- reading PCF -------------------------------------------------------------------------

PCF_PROPERTIES, PCF_ACCELERATORS, PCF_METRICS, PCF_BITMAPS = 1, 2, 4, 8
PCF_BDF_ENCODINGS, PCF_BDF_ACCELERATORS = 0x20, 0x100


class Glyph:
    """One glyph: its advance, its ink box (left, top in cell rows from the
    font's ascent line, width, height) and its rows of 0/1 pixels."""

    def __init__(self, advance, left, ascent, rows):
        self.advance = advance
        self.left = left
        self.ascent = ascent  # rows above the baseline
        self.rows = rows

    @property
    def width(self):
        return len(self.rows[0]) if self.rows else 0

    @property
    def height(self):
        return len(self.rows)


def read_pcf(path):
    """The font's ascent, descent and {codepoint: Glyph}."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:4] != b"\x01fcp":
        sys.exit(f"{path}: not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    toc = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        toc[kind] = (fmt, offset)

    def table(kind):
        fmt, offset = toc[kind]
        (fmt,) = struct.unpack_from("<I", data, offset)
        order = ">" if fmt & 4 else "<"
        return fmt, offset + 4, order

    fmt, pos, order = table(PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in toc else PCF_ACCELERATORS)
    font_ascent, font_descent = struct.unpack_from(order + "ii", data, pos + 8)

    fmt, pos, order = table(PCF_METRICS)
    metrics = []
    if fmt & 0x100:  # compressed: five bytes biased by 0x80
        (n,) = struct.unpack_from(order + "h", data, pos)
        for i in range(n):
            lsb, rsb, width, asc, desc = (b - 0x80 for b in data[pos + 2 + 5 * i:pos + 7 + 5 * i])
            metrics.append((lsb, rsb, width, asc, desc))
    else:
        (n,) = struct.unpack_from(order + "i", data, pos)
        for i in range(n):
            metrics.append(struct.unpack_from(order + "hhhhh", data, pos + 4 + 12 * i))

    fmt, pos, order = table(PCF_BITMAPS)
    if not fmt & 8:
        sys.exit(f"{path}: least significant bit first bitmaps are not handled")
    pad = 1 << (fmt & 3)
    (n,) = struct.unpack_from(order + "i", data, pos)
    offsets = struct.unpack_from(order + "%di" % n, data, pos + 4)
    bits_start = pos + 4 + 4 * n + 16

    def bitmap(i):
        lsb, rsb, width, asc, desc = metrics[i]
        w, h = rsb - lsb, asc + desc
        stride = ((w + 7) // 8 + pad - 1) // pad * pad
        base = bits_start + offsets[i]
        return [[(data[base + r * stride + c // 8] >> (7 - c % 8)) & 1 for c in range(w)] for r in range(h)]

    fmt, pos, order = table(PCF_BDF_ENCODINGS)
    first_col, last_col, first_row, last_row, _default = struct.unpack_from(order + "hhhhh", data, pos)
    cols = last_col - first_col + 1
    glyphs = {}
    for row in range(first_row, last_row + 1):
        for col in range(first_col, last_col + 1):
            k = (row - first_row) * cols + (col - first_col)
            (index,) = struct.unpack_from(order + "H", data, pos + 10 + 2 * k)
            if index == 0xFFFF:
                continue
            lsb, rsb, width, asc, desc = metrics[index]
            glyphs[(row << 8) | col] = Glyph(width, lsb, asc, bitmap(index))
    return font_ascent, font_descent, glyphs


def cell_pixels(glyph, ascent, cell_w, cell_h):
    """The glyph drawn into a cell_w x cell_h cell whose baseline is row ascent."""
    cell = [[0] * cell_w for _ in range(cell_h)]
    for r, row in enumerate(glyph.rows):
        y = ascent - glyph.ascent + r
        for c, v in enumerate(row):
            x = glyph.left + c
            if v and 0 <= x < cell_w and 0 <= y < cell_h:
                cell[y][x] = 1
    return cell


# ---- the built-in font ---------------------------------------------------------------------

BUILTIN_W, BUILTIN_H = 6, 12
FIRST, LAST = 0x20, 0x7E


def builtin_rows(font_path):
    """The 570x12 bitmap: the glyphs of 0x20..0x7E side by side."""
    ascent, descent, glyphs = read_pcf(font_path)
    rows = [[] for _ in range(BUILTIN_H)]
    for cp in range(FIRST, LAST + 1):
        cell = cell_pixels(glyphs[cp], ascent, BUILTIN_W, BUILTIN_H)
        for y in range(BUILTIN_H):
            rows[y].extend(cell[y])
    return rows


def bitmap_words(rows):
    """Rows in the bitmap's 1-bit storage: each row starts a 32-bit word, the
    leftmost pixel in the most significant bit of its byte, bytes in memory
    order (the words are written as the little-endian targets read them)."""
    width = len(rows[0])
    stride = (width + 31) // 32
    words = []
    for row in rows:
        data = bytearray(stride * 4)
        for x, v in enumerate(row):
            if v:
                data[x >> 3] |= 0x80 >> (x & 7)
        words.extend(struct.unpack("<%dI" % stride, data))
    return stride, words


def write_builtin(out, font_path):
    rows = builtin_rows(font_path)
    stride, words = bitmap_words(rows)
    lines = [
        "// Generated by tools/fonts/make_fonts.py from the X11 misc-fixed 6x12 font",
        "// (public domain; tools/fonts/COPYING.misc-fixed). Do not edit.",
        '#include "shared-module/fontio/builtin_font_data.h"',
        "",
        f"static_assert(BUILTIN_FONT_BITMAP_WIDTH == {len(rows[0])} && BUILTIN_FONT_BITMAP_HEIGHT == {BUILTIN_H});",
        f"static_assert(BUILTIN_FONT_BITMAP_STRIDE == {stride});",
        "",
        "const uint32_t builtin_font_bitmap_data[BUILTIN_FONT_BITMAP_STRIDE * BUILTIN_FONT_BITMAP_HEIGHT] = {",
    ]
    for i in range(0, len(words), 6):
        lines.append("    " + " ".join("0x%08x," % w for w in words[i:i + 6]))
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- the on-disk font format ---------------------------------------------------------------


class BitWriter:
    """Bits most significant first, padded to a byte at the end."""

    def __init__(self):
        self.bits = []

    def put(self, value, nbits):
        for i in range(nbits - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def bits_for_unsigned(values):
    return max(1, max(values).bit_length())


def bits_for_signed(values):
    n = 1
    while not all(-(1 << (n - 1)) <= v < (1 << (n - 1)) for v in values):
        n += 1
    return n


def table(tag, body):
    return struct.pack("<I4s", 8 + len(body), tag) + body


def cmap_ranges(codepoints, mode):
    """Subtables (start, length, first glyph id, format, data) over the
    sorted codepoints, glyph ids counting from 1 in that order."""
    runs = []  # (first index, last index) of consecutive codepoints
    i = 0
    while i < len(codepoints):
        j = i
        while j + 1 < len(codepoints) and codepoints[j + 1] == codepoints[j] + 1:
            j += 1
        runs.append((i, j))
        i = j + 1
    if mode in ("tiny", "full"):
        groups = [[r] for r in runs]
    else:
        # Group runs whose codepoints lie within 255 of the group's start.
        groups = []
        for r in runs:
            if groups and codepoints[r[1]] - codepoints[groups[-1][0][0]] < 255:
                groups[-1].append(r)
            else:
                groups.append([r])
    subtables = []
    for n, group in enumerate(groups):
        first, last = group[0][0], group[-1][1]
        start = codepoints[first]
        length = codepoints[last] - start + 1
        kind = {"tiny": 2, "sparse": 3, "full": 0, "mixed": (2, 3, 0)[n % 3]}[mode]
        if kind in (0, 2) and len(group) > 1:
            kind = 3  # only the sparse kind has holes
        if kind == 2:
            data = b""
            entries = 0
        elif kind == 3:
            data = b"".join(struct.pack("<H", codepoints[k] - start) for k in range(first, last + 1))
            entries = last - first + 1
        else:
            # One byte per codepoint of the range: the glyph id less the
            # subtable's glyph offset.
            data = bytes(k - first + 1 for k in range(first, last + 1))
            entries = length
        glyph_offset = first + 1 if kind != 0 else first
        subtables.append((start, length, glyph_offset, kind, data, entries))
    return subtables


def write_lvfont(out, font_size, ascent, default_advance, glyphs):
    """glyphs: {codepoint: (advance, box_x, box_y, rows)} with box_y the
    distance from the baseline up to the box's bottom."""
    codepoints = sorted(glyphs)
    records = [(0, 0, 0, [])] + [glyphs[cp] for cp in codepoints]
    adv_bits = bits_for_unsigned([r[0] for r in records])
    xy_bits = bits_for_signed([r[1] for r in records] + [r[2] for r in records])
    wh_bits = bits_for_unsigned([len(r[3][0]) if r[3] else 0 for r in records] + [len(r[3]) for r in records])
    bpp = 1

    glyf = bytearray()
    offsets = []
    for advance, box_x, box_y, rows in records:
        offsets.append(8 + len(glyf))
        w = BitWriter()
        w.put(advance, adv_bits)
        w.put(box_x & ((1 << xy_bits) - 1), xy_bits)
        w.put(box_y & ((1 << xy_bits) - 1), xy_bits)
        w.put(len(rows[0]) if rows else 0, wh_bits)
        w.put(len(rows), wh_bits)
        for row in rows:
            for v in row:
                w.put(v, bpp)
        glyf += w.bytes()

    head = struct.pack(
        "<IHHHhHhHhhHHBBBBBBBBBxhH",
        1,  # version
        3,  # tables after this one
        font_size, ascent, -(font_size - ascent), ascent, -(font_size - ascent), 0,
        -(font_size - ascent), ascent,
        default_advance, 0,  # kerning scale
        1,  # 32-bit glyph locations
        0, 0,  # glyph id format, advance format (whole pixels)
        bpp, xy_bits, wh_bits, adv_bits,
        0, 0,  # no compression, no subpixels
        0, 0)
    assert len(head) == 48 - 8 and struct.unpack_from("<H", head, 30 - 8)[0] == default_advance

    subtables = cmap_ranges(codepoints, CMAP_MODE)
    header_size = 12 + 16 * len(subtables)
    cmap_body = bytearray(struct.pack("<I", len(subtables)))
    data = bytearray()
    for start, length, glyph_offset, kind, payload, entries in subtables:
        cmap_body += struct.pack("<IIHHHBx", header_size + len(data), start, length, glyph_offset, entries, kind)
        data += payload
        data += b"\0" * (-len(data) % 4)
    cmap_body += data

    loca = struct.pack("<I", len(offsets)) + b"".join(struct.pack("<I", o) for o in offsets)
    with open(out, "wb") as f:
        f.write(table(b"head", head) + table(b"cmap", bytes(cmap_body)) + table(b"loca", loca) +
                table(b"glyf", bytes(glyf)))


def ink_box(cell):
    """The glyph's ink box in a cell: (left, top, rows), or an empty box."""
    ys = [y for y, row in enumerate(cell) if any(row)]
    xs = [x for x in range(len(cell[0])) if any(row[x] for row in cell)]
    if not ys:
        return 0, 0, []
    return xs[0], ys[0], [row[xs[0]:xs[-1] + 1] for row in cell[ys[0]:ys[-1] + 1]]


DEFAULT_RANGES = "20-7E,A0-17F,370-3FF,400-45F,2010-2027,2190-2199,2500-259F,25A0-25CF"
CMAP_MODE = "tiny"


def parse_ranges(text):
    out = []
    for part in filter(None, text.split(",")):
        a, _, b = part.partition("-")
        out.append((int(a, 16), int(b or a, 16)))
    return out


def write_ondisk(out, font_path, ranges, wide, default_advance):
    ascent, descent, source = read_pcf(font_path)
    cell_w = source[ord("M")].advance
    cell_h = ascent + descent
    glyphs = {}
    for a, b in parse_ranges(ranges):
        for cp in range(a, b + 1):
            if cp in source:
                left, top, rows = ink_box(cell_pixels(source[cp], ascent, cell_w, cell_h))
                glyphs[cp] = (cell_w, left, ascent - top - len(rows), rows)
    for a, b in parse_ranges(wide):
        for cp in range(a, b + 1):
            ascii_cp = cp - 0xFEE0  # the fullwidth forms mirror 0x21..0x7E
            if ascii_cp not in source:
                continue
            doubled = [[v for v in row for _ in (0, 1)]
                       for row in cell_pixels(source[ascii_cp], ascent, cell_w, cell_h)]
            left, top, rows = ink_box(doubled)
            glyphs[cp] = (2 * cell_w, left, ascent - top - len(rows), rows)
    write_lvfont(out, cell_h, ascent, cell_w if default_advance is None else default_advance, glyphs)


def main():
    global CMAP_MODE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["builtin", "ondisk"])
    parser.add_argument("out")
    parser.add_argument("--font", default=os.path.join(MISC, "6x12.pcf.gz"))
    parser.add_argument("--ranges", default=DEFAULT_RANGES, help="hex codepoint ranges")
    parser.add_argument("--wide", default="FF01-FF5E", help="fullwidth forms to draw doubled")
    parser.add_argument("--cmap", default="tiny", choices=["tiny", "sparse", "full", "mixed"])
    parser.add_argument("--default-advance", type=int, help="0 leaves it to the reader")
    args = parser.parse_args()
    CMAP_MODE = args.cmap
    if args.what == "builtin":
        write_builtin(args.out, args.font)
    else:
        write_ondisk(args.out, args.font, args.ranges, args.wide, args.default_advance)


if __name__ == "__main__":
    main()
