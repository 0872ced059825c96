"""The reference renderer (display_reference.py) against expectations worked
out by hand on tiny scenes: colour conversions and palettes, tile grids
with flips, transposition, scroll offsets and tile maps, nested scaled
groups with hidden members, rotations, and the panels' byte formats. The
pixel tests trust it only as far as these hold.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import display_reference as ref  # noqa: E402

RAW = ref.Format(32)  # values pass through a converter unchanged at 32 bits


def values_bitmap(rows, value_count=256):
    """A bitmap holding these rows of values."""
    bmp = ref.Bitmap(len(rows[0]), len(rows), value_count)
    for y, row in enumerate(rows):
        for x, v in enumerate(row):
            bmp[x, y] = v
    return bmp


def grid_of(rows, **kw):
    """A tile grid of such a bitmap whose pixels come out as their values."""
    return ref.TileGrid(values_bitmap(rows), pixel_shader=None, **kw)


def shown(root, w, h, rotation=0, fmt=RAW):
    return ref.render(root, w, h, rotation, fmt)


class ColourConversion(unittest.TestCase):
    def test_input_colour_spaces(self):
        cs = ref.Colorspace
        cases = [
            (cs.RGB888, 0x123456, 0x123456),
            (cs.RGB565, 0xFFFF, 0xF8FCF8),
            (cs.RGB565, 0xF800, 0xF80000),
            (cs.RGB565_SWAPPED, 0x00F8, 0xF80000),
            (cs.BGR565, 0x001F, 0xF80000),
            (cs.BGR565_SWAPPED, 0x1F00, 0xF80000),
            (cs.RGB555, 0x7FFF, 0xFFFFFF),
            (cs.RGB555, 0x4000, 0x840000),   # 10000 widened: 10000100
            (cs.BGR555, 0x0010, 0x840000),
            (cs.RGB555_SWAPPED, 0x0040, 0x840000),
            (cs.L8, 0x180, 0x808080),
        ]
        for space, value, want in cases:
            self.assertEqual(ref.decode(space, value), want, (space, hex(value)))

    def test_rgb888_to_display_formats(self):
        plain16 = ref.Format(16, reverse_bytes_in_word=False)
        self.assertEqual(ref.convert_color(plain16, 0xFFFFFF), (0xFFFF, True))
        self.assertEqual(ref.convert_color(plain16, 0xFF0000), (0xF800, True))
        self.assertEqual(ref.convert_color(plain16, 0x123456), (0x11AA, True))
        self.assertEqual(ref.convert_color(ref.TFT, 0xFF0000), (0x00F8, True))  # bytes exchanged
        gray1 = ref.Format(1, grayscale=True, grayscale_bit=7)
        self.assertEqual(ref.convert_color(gray1, 0x808080)[0], 1)
        self.assertEqual(ref.convert_color(gray1, 0x7F7F7F)[0], 0)
        # Pure red has luma 54: dark at one bit, 54 >> 4 = 3 at four.
        self.assertEqual(ref.convert_color(gray1, 0xFF0000)[0], 0)
        self.assertEqual(ref.convert_color(ref.Format(4, grayscale=True), 0xFF0000)[0], 3)
        self.assertEqual(ref.convert_color(ref.Format(8), 0xFF8040)[0], 0b11110001)  # RGB332
        self.assertEqual(ref.convert_color(ref.Format(4), 0x80FF7F)[0], 0b1100)      # RGBD
        self.assertEqual(ref.convert_color(ref.Format(2), 0xFFFFFF), (0, False))
        self.assertEqual(ref.ColorConverter(input_colorspace=ref.Colorspace.L8).convert(0x80), 0x8410)

    def test_hue_and_accent_planes(self):
        for rgb, want in ((0xFF0000, 0), (0xFFFF00, 40), (0x00FF00, 80), (0x0000FF, 160), (0xFF0080, 220),
                          (0x808080, 0)):
            self.assertEqual(ref.hue(rgb >> 16, rgb >> 8 & 255, rgb & 255), want, hex(rgb))
        red = ref.hue(255, 0, 0)
        black_plane = ref.Format(1, grayscale=True, grayscale_bit=7, tricolor=True, tricolor_hue=red)
        accent_plane = ref.Format(1, grayscale=False, tricolor=True, tricolor_hue=red)
        # Red: 0 (black) in the black plane, 1 in the accent plane; white
        # the other way round; a hue 12 units off is not red.
        self.assertEqual(ref.convert_color(black_plane, 0xFF0000)[0], 0)
        self.assertEqual(ref.convert_color(accent_plane, 0xFF0000)[0], 1)
        self.assertEqual(ref.convert_color(black_plane, 0xFFFFFF)[0], 1)
        self.assertEqual(ref.convert_color(accent_plane, 0xFFFFFF)[0], 0)
        self.assertEqual(ref.convert_color(accent_plane, 0xFF4C00)[0], 0)  # hue 12

    def test_dither_noise_is_fixed(self):
        # noise1(0) = 1376312589 / 2**31 * 255, truncated.
        self.assertEqual(ref.noise(0, 0), 163)
        self.assertEqual([ref.noise(x, 0) for x in range(4)], [ref.noise1(x) for x in range(4)])
        self.assertTrue(all(0 <= ref.noise(x, y) <= 254 for x in range(40) for y in range(40)))
        fmt = ref.Format(16, reverse_bytes_in_word=False)
        # At 16 bits red gains noise & 7 = 3 at (0, 0): 0x04 + 3 stays under 8.
        self.assertEqual(ref.convert_color(fmt, 0x040000, dither=True)[0] >> 11, 0)
        self.assertEqual(ref.convert_color(fmt, 0x050000, dither=True)[0] >> 11, 1)

    def test_palette_entries_and_transparency(self):
        p = ref.Palette(3)
        p[0] = b"\xff\x00\x00"
        p[1] = (0, 255, 0, 99)
        p[2] = 0x0000FF
        self.assertEqual([p[0], p[1], p[2]], [0xFF0000, 0x00FF00, 0x0000FF])
        with self.assertRaises(ValueError):
            p[0] = b"\x01\x02\x03\x04\x05"
        p.make_transparent(1)
        self.assertEqual(p.shade(ref.TFT, 1, 0, 0), (0, False))
        self.assertEqual(p.shade(ref.TFT, 3, 0, 0), (0, False))  # beyond the palette
        self.assertEqual(p.shade(ref.TFT, 2, 0, 0), (0x1F00, True))


class TileGrids(unittest.TestCase):
    ROWS = [[1, 2, 3],
            [4, 5, 6]]

    def test_flips_and_transposition(self):
        cases = {
            (False, False, False): [[1, 2, 3], [4, 5, 6]],
            (True, False, False): [[3, 2, 1], [6, 5, 4]],
            (False, True, False): [[4, 5, 6], [1, 2, 3]],
            (True, True, False): [[6, 5, 4], [3, 2, 1]],
            # Transposed, the grid covers 2 x 3: display x is its y.
            (False, False, True): [[1, 4], [2, 5], [3, 6]],
            # Flipped first, then transposed.
            (True, False, True): [[3, 6], [2, 5], [1, 4]],
            (False, True, True): [[4, 1], [5, 2], [6, 3]],
            (True, True, True): [[6, 3], [5, 2], [4, 1]],
        }
        for (fx, fy, tr), want in cases.items():
            grid = grid_of(self.ROWS)
            grid.flip_x, grid.flip_y, grid.transpose_xy = fx, fy, tr
            root = ref.Group()
            root.append(grid)
            w, h = len(want[0]), len(want)
            self.assertEqual(shown(root, w, h), want, (fx, fy, tr))

    def test_tiles_cells_scroll_and_updates(self):
        # Four 1 x 2 tiles: 0 = [1, 4], 1 = [2, 5], 2 = [3, 6] ... laid 2 x 1.
        bmp = values_bitmap([[1, 2, 3, 7], [4, 5, 6, 8]])
        grid = ref.TileGrid(bmp, pixel_shader=None, width=3, height=1, tile_width=1, tile_height=2, default_tile=3,
                            x=1, y=0)
        root = ref.Group()
        root.append(grid)
        self.assertEqual(shown(root, 5, 2), [[0, 7, 7, 7, 0], [0, 8, 8, 8, 0]])
        grid[1] = 0
        grid[2, 0] = 2
        self.assertEqual(shown(root, 5, 2), [[0, 7, 1, 3, 0], [0, 8, 4, 6, 0]])
        grid.top_left = (1, 0)   # the cell drawn first is (1, 0)
        self.assertEqual(shown(root, 5, 2), [[0, 1, 3, 7, 0], [0, 4, 6, 8, 0]])
        with self.assertRaises(ValueError):
            grid[0] = 4
        with self.assertRaises(IndexError):
            grid[3, 0]

    def test_shaders_and_layers(self):
        palette = ref.Palette(4)
        for i, c in enumerate((0x000000, 0xFF0000, 0x00FF00, 0x0000FF)):
            palette[i] = c
        palette.make_transparent(0)
        top = ref.TileGrid(values_bitmap([[0, 1], [2, 0]], 4), pixel_shader=palette)
        under = ref.TileGrid(values_bitmap([[3, 3], [3, 3]], 4), pixel_shader=palette)
        root = ref.Group()
        root.append(under)
        root.append(top)
        fmt = ref.Format(16, reverse_bytes_in_word=False)
        # Transparent entry 0 of the top layer lets the blue one show.
        self.assertEqual(shown(root, 2, 2, fmt=fmt), [[0x001F, 0xF800], [0x07E0, 0x001F]])
        top.hidden = True
        self.assertEqual(shown(root, 2, 2, fmt=fmt), [[0x001F, 0x001F], [0x001F, 0x001F]])
        # A tile map in front of the palette: cell 0 swaps entries 1 and 2.
        mapper = ref.TilePaletteMapper(palette, 4)
        mapped = ref.TileGrid(values_bitmap([[1, 2]], 4), pixel_shader=mapper, width=2, height=1, tile_width=2)
        self.assertEqual(mapper[0], (0, 1, 2, 3))
        mapper[0] = [0, 2, 1]
        g = ref.Group()
        g.append(mapped)
        self.assertEqual(shown(g, 4, 1, fmt=fmt), [[0x07E0, 0xF800, 0xF800, 0x07E0]])
        converter = ref.ColorConverter(input_colorspace=ref.Colorspace.RGB565)
        converter.make_transparent(0x0000)
        direct = ref.TileGrid(values_bitmap([[0xF800, 0x0000]], 65536), pixel_shader=converter)
        g2 = ref.Group()
        g2.append(direct)
        self.assertEqual(shown(g2, 2, 1, fmt=fmt), [[0xF800, 0]])


class Groups(unittest.TestCase):
    def test_nested_scales_positions_and_hiding(self):
        outer = ref.Group(scale=2, x=1)
        inner = ref.Group(x=1, y=0)
        outer.append(inner)
        inner.append(grid_of([[5, 6]]))
        root = ref.Group()
        root.append(outer)
        # The inner group starts at 1 + 2 * 1 = 3; each pixel is 2 x 2.
        self.assertEqual(shown(root, 8, 2), [[0, 0, 0, 5, 5, 6, 6, 0]] * 2)
        inner.scale = 2      # now 4 x 4 pixels, still from x = 3
        self.assertEqual(shown(root, 12, 1), [[0, 0, 0, 5, 5, 5, 5, 6, 6, 6, 6, 0]])
        inner.hidden = True
        self.assertEqual(shown(root, 12, 1), [[0] * 12])
        inner.hidden = False
        outer.x = -3         # partly off the left edge: x from -3 + 2 = -1
        self.assertEqual(shown(root, 8, 1), [[5, 5, 5, 6, 6, 6, 6, 0]])
        with self.assertRaises(ValueError):
            ref.Group().append(inner)   # already in a group
        a = grid_of([[1]])
        b = grid_of([[2]], x=0)
        root2 = ref.Group()
        root2.append(a)
        root2.append(b)
        self.assertEqual(shown(root2, 1, 1), [[2]])  # the later member is on top
        root2.remove(b)
        self.assertEqual(shown(root2, 1, 1), [[1]])


class Shapes(unittest.TestCase):
    def palette(self):
        p = ref.Palette(3)
        p[1], p[2] = 0x000001, 0x000002   # values 1 and 2 at 32 bits
        p.make_transparent(0)
        return p

    def covered(self, shape, w, h, x=0, y=0):
        root = ref.Group()
        root.append(shape)
        return [(px, py) for py, row in enumerate(shown(root, w, h)) for px, v in enumerate(row) if v]

    def test_pixel_tests(self):
        p = self.palette()
        self.assertEqual(self.covered(ref.Circle(pixel_shader=p, radius=1, x=2, y=2, color_index=1), 5, 5),
                         [(2, 1), (1, 2), (2, 2), (3, 2), (2, 3)])
        # Radius 2: the diamond and the corners within r squared (1 + 4 <= 4 fails).
        self.assertEqual(len(self.covered(ref.Circle(pixel_shader=p, radius=2, x=3, y=3, color_index=1), 7, 7)), 13)
        square = ref.Polygon(pixel_shader=p, points=[(0, 0), (10, 0), (10, 10), (0, 10)], color_index=1)
        got = self.covered(square, 12, 12)
        self.assertEqual(len(got), 100)
        self.assertEqual(max(got), (9, 9))
        # A five-pointed star drawn in one stroke: its centre (winding 2) is filled too.
        star = [(10, 0), (16, 19), (0, 7), (20, 7), (4, 19)]
        filled = self.covered(ref.Polygon(pixel_shader=p, points=star, color_index=1), 21, 21)
        self.assertIn((10, 10), filled)
        self.assertEqual(self.covered(ref.Rectangle(pixel_shader=p, width=3, height=2, x=1, y=1, color_index=1),
                                      5, 4), [(1, 1), (2, 1), (3, 1), (1, 2), (2, 2), (3, 2)])
        nothing = ref.Rectangle(pixel_shader=p, width=3, height=2, color_index=65535)
        self.assertEqual(nothing.color_index, 65535)
        self.assertEqual(self.covered(nothing, 4, 3), [])
        with self.assertRaises(TypeError):
            ref.Polygon(pixel_shader=p, points=[(0, 0), (1, 1)])

    def test_groups_move_shapes_without_scaling_them(self):
        p = self.palette()
        g = ref.Group(scale=2, x=1)
        g.append(ref.Rectangle(pixel_shader=p, width=2, height=1, x=1, color_index=2))
        root = ref.Group()
        root.append(grid_of([[1] * 6]))
        root.append(g)
        # Origin 1 + 2 * 1 = 3; still 2 pixels wide; the grid shows elsewhere.
        self.assertEqual(shown(root, 6, 1), [[1, 1, 1, 2, 2, 1]])
        self.assertEqual(shown(root, 6, 1, 180), [[1, 2, 2, 1, 1, 1]])
        g[0].color_index = 0   # transparent: the grid shows through
        self.assertEqual(shown(root, 6, 1), [[1] * 6])


class Terminals(unittest.TestCase):
    FONT = ref.BuiltinFont(ref.Bitmap(6 * 95, 12, 2), 6, 12)

    def terminal(self, w=10, h=4, status=False):
        grid = ref.TileGrid(self.FONT.bitmap, pixel_shader=None, width=w, height=h, tile_width=6, tile_height=12)
        bar = ref.TileGrid(self.FONT.bitmap, pixel_shader=None, width=w, height=1, tile_width=6,
                           tile_height=12) if status else None
        return grid, bar, ref.Terminal(grid, self.FONT, status_bar=bar)

    @staticmethod
    def rows(grid):
        """The grid's rows as text, top to bottom as shown (from its top-left row)."""
        out = []
        for r in range(grid.height):
            y = (r + grid.top_left[1]) % grid.height
            out.append("".join(chr(0x20 + grid[x, y]) for x in range(grid.width)).rstrip())
        return out

    def test_lines_scroll_by_the_top_left_row(self):
        grid, _, t = self.terminal()
        t.write(b"A\r\nB")
        self.assertEqual(self.rows(grid), ["", "", "A", "B"])
        t.write(b"\r\nC\r\nD\r\nE")
        self.assertEqual(self.rows(grid), ["B", "C", "D", "E"])
        t.write(b"\r\n0123456789wrap")   # ten columns: the rest wraps and scrolls
        self.assertEqual(self.rows(grid), ["D", "E", "0123456789", "wrap"])

    def test_controls_and_escapes(self):
        grid, _, t = self.terminal()
        t.write(b"abc\x1b[5Dx")          # left by 5 from column 3: column 0
        self.assertEqual(self.rows(grid)[-1], "xbc")
        t.write(b"\tY")                   # a tab is four spaces
        self.assertEqual(self.rows(grid)[-1], "x    Y")
        t.write("\u00e9Z".encode())       # no glyph: skipped, cursor stays
        self.assertEqual(self.rows(grid)[-1], "x    YZ")
        t.write(b"\x08\x08Q\x1b[K")       # back two, overwrite, clear to the end
        self.assertEqual(self.rows(grid)[-1], "x    Q")
        t.write(b"\x1b[2J")
        self.assertEqual(self.rows(grid), ["", "", "", ""])
        self.assertEqual((t.cursor_x, t.cursor_y, grid.top_left), (0, 0, (0, 0)))
        t.write(b"\x1b[3;7Hp")            # row 2, column 6 (0-based)
        self.assertEqual(self.rows(grid)[2], "      p")
        t.write(b"\x1b[?25h")             # not a sequence it knows: drawn as text
        self.assertEqual(self.rows(grid)[2], "      p[?2")

    def test_status_bar_command(self):
        grid, bar, t = self.terminal(status=True)
        t.write(b"\x1b]0;hello\x1b\\after")
        self.assertEqual(self.rows(bar), ["hello"])
        self.assertEqual(self.rows(grid)[-1], "after")
        t.write(b"\x1b]0;hi\x1b\\")        # a new title clears the bar first
        self.assertEqual(self.rows(bar), ["hi"])


class Displays(unittest.TestCase):
    def test_rotations(self):
        # The program sees 3 x 2; the panel (native) is 3 x 2 at 0 and 180,
        # 2 x 3 at 90 and 270.
        root = ref.Group()
        root.append(grid_of([[1, 2, 3], [4, 5, 6]]))
        self.assertEqual(shown(root, 3, 2, 0), [[1, 2, 3], [4, 5, 6]])
        self.assertEqual(shown(root, 3, 2, 180), [[6, 5, 4], [3, 2, 1]])
        # 90: the program's top-left at the panel's top-right, its x running down.
        self.assertEqual(shown(root, 3, 2, 90), [[4, 1], [5, 2], [6, 3]])
        self.assertEqual(shown(root, 3, 2, 270), [[3, 6], [2, 5], [1, 4]])
        with self.assertRaises(ValueError):
            shown(root, 3, 2, 45)

    def test_panel_byte_formats(self):
        fmt = ref.Format(16, reverse_bytes_in_word=False)
        self.assertEqual(ref.wire_bytes([[0x00F8, 0x1F00]], ref.TFT), b"\xf8\x00\x00\x1f")  # values swapped already
        self.assertEqual(ref.wire_bytes([[0xF800]], fmt), b"\x00\xf8")  # unswapped goes out backwards
        # The OLED's format: a byte holds a column of 8 rows, the top in bit 0.
        column = [[1, 0]] + [[0, 0]] * 6 + [[1, 1]]
        self.assertEqual(ref.wire_bytes(column, ref.OLED), bytes([0x81, 0x80]))
        # Rows of 2-bit pixels side by side, the first in the high bits when reversed.
        two = ref.Format(2, reverse_pixels_in_byte=True)
        self.assertEqual(ref.wire_bytes([[3, 0, 1, 2]], two), bytes([0b11000110]))
        self.assertEqual(ref.wire_bytes([[3, 0, 1, 2]], ref.Format(2)), bytes([0b10010011]))
        # The TFT shows 565 widened through its 6-bit memory.
        self.assertEqual(ref.rgb565_shown(0x8410), (134, 130, 134))
        self.assertEqual(ref.rgb565_image([[0x00F8, 0xFFFF]]).getpixel((0, 0)), (255, 0, 0))
        self.assertEqual(ref.mono_image([[1, 0]]).getpixel((0, 0)), (255, 255, 255))

    def test_epaper_and_memory_lcd_pictures(self):
        p = ref.Palette(4)
        for i, c in enumerate((0xFFFFFF, 0x000000, 0xFF0000, 0xFF2000)):
            p[i] = c
        root = ref.Group()
        root.append(ref.TileGrid(values_bitmap([[0, 1, 2, 3]], 4), pixel_shader=p))
        # Red and a red 8 hue units off are accent; black and white are not.
        self.assertEqual(list(ref.epaper_image(root, 4, 1).getdata()),
                         [(255, 255, 255), (0, 0, 0), (255, 0, 0), (255, 0, 0)])
        self.assertEqual(list(ref.memory_lcd_image(root, 4, 1).getdata()),
                         [(255, 255, 255), (0, 0, 0), (0, 0, 0), (0, 0, 0)])
        self.assertEqual(list(ref.memory_lcd_image(root, 4, 1, jdi=True).getdata()),
                         [(255, 255, 255), (0, 0, 0), (255, 0, 0), (255, 0, 0)])

    def test_the_same_scene_text_runs_here(self):
        scene = {"displayio": ref}
        exec("bmp = displayio.Bitmap(2, 1, 2)\nbmp[1, 0] = 1\np = displayio.Palette(2)\np[1] = 0xFFFFFF\n"
             "root = displayio.Group(scale=2)\n"
             "root.append(displayio.TileGrid(bmp, pixel_shader=p))\n", scene)
        self.assertEqual(shown(scene["root"], 4, 1, fmt=ref.OLED), [[0, 0, 1, 1]])


if __name__ == "__main__":
    unittest.main()
