"""An independent reference renderer of the display scene graph, in Python
with PIL, written from the display rules of the firmware's design (colour
conversion and palettes; tile grids with flips, transposition, scroll
offset and tile maps; nested scaled groups with hidden members; vector
shapes; display rotation; the panels' byte formats) and not from its code.

It offers the same classes as the firmware's `displayio`, `vectorio` and
`tilepalettemapper` modules, so one scene text runs on the board and here.
Where the firmware walks dirty rectangles into buffers, this renders every
panel pixel on its own: it maps the pixel back through the rotation and the
groups to each layer, top-most first, and takes the first opaque value.

    import display_reference as ref
    scene = {"displayio": ref, "tilepalettemapper": ref}
    exec(SCENE, scene)
    values = ref.render(scene["root"], 320, 240, rotation=90)
    image = ref.rgb565_image(values)          # what the TFT's glass shows
"""

import os
import struct

from PIL import Image


# ---- colour spaces and conversion --------------------------------------------------------


class Colorspace:
    RGB888 = 0
    RGB565 = 1
    RGB555 = 2
    RGB565_SWAPPED = 3
    RGB555_SWAPPED = 4
    BGR565 = 5
    BGR555 = 6
    BGR565_SWAPPED = 7
    BGR555_SWAPPED = 8
    L8 = 9


_SWAPPED = {Colorspace.RGB565_SWAPPED: Colorspace.RGB565, Colorspace.RGB555_SWAPPED: Colorspace.RGB555,
            Colorspace.BGR565_SWAPPED: Colorspace.BGR565, Colorspace.BGR555_SWAPPED: Colorspace.BGR555}


def _rgb(r, g, b):
    return r << 16 | g << 8 | b


def _five_to_eight(v):
    return v << 3 | v >> 2


def decode(colorspace, p):
    """An input colour of a converter as RGB888."""
    if colorspace in _SWAPPED:
        p = (p & ~0xFFFF) | (p & 0xFF) << 8 | (p >> 8) & 0xFF
        colorspace = _SWAPPED[colorspace]
    if colorspace == Colorspace.RGB888:
        return p
    if colorspace == Colorspace.RGB565:
        return _rgb((p >> 11 & 0x1F) << 3, (p >> 5 & 0x3F) << 2, (p & 0x1F) << 3)
    if colorspace == Colorspace.BGR565:
        return _rgb((p & 0x1F) << 3, (p >> 5 & 0x3F) << 2, (p >> 11 & 0x1F) << 3)
    if colorspace == Colorspace.RGB555:
        return _rgb(_five_to_eight(p >> 10 & 0x1F), _five_to_eight(p >> 5 & 0x1F), _five_to_eight(p & 0x1F))
    if colorspace == Colorspace.BGR555:
        return _rgb(_five_to_eight(p & 0x1F), _five_to_eight(p >> 5 & 0x1F), _five_to_eight(p >> 10 & 0x1F))
    if colorspace == Colorspace.L8:
        return _rgb(p & 0xFF, p & 0xFF, p & 0xFF)
    raise ValueError("no colour space %r" % colorspace)


def _f32(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def noise1(n):
    n &= 0xFFFFFFFF
    n ^= n >> 13
    v = (n * ((n * n * 60493 + 19990303) & 0xFFFFFFFF) + 1376312589) & 0x7FFFFFFF
    return int(_f32(_f32(float(v)) / 2 ** 31 * _f32(255.0)))


def noise(x, y):
    return noise1(x + y * 0xFFFF)


def luma(r, g, b):
    # Red weighs as in BT.709 (the weights are red 54, green 182, blue 19).
    return (r * 54 + g * 182 + b * 19) // 255


def hue(r, g, b):
    """Hue on a 0..239 scale, 40 units per sixth of the circle."""
    hi, lo = max(r, g, b), min(r, g, b)
    c = hi - lo
    if c == 0:
        return 0
    if hi == r:
        h = _trunc_div((g - b) * 40, c)
        h -= _trunc_div(h, 240) * 240   # a remainder with the dividend's sign
    elif hi == g:
        h = ((b - r) + 2 * c) * 40 // c
    else:
        h = ((r - g) + 4 * c) * 40 // c
    if h < 0:
        h += 240
    return h & 0xFF


def _trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def _near(target, h):
    d = target - h
    d = (d + 0x8000) % 0x10000 - 0x8000
    return -10 <= d <= 10 or d <= -220 or d >= 220


class Format:
    """What a display wants per pixel (the colour format a display fills in)."""

    def __init__(self, depth=16, grayscale=False, grayscale_bit=None, pixels_in_byte_share_row=True,
                 reverse_pixels_in_byte=False, reverse_bytes_in_word=True, bytes_per_cell=1, tricolor=False,
                 tricolor_hue=0, fourcolor=False, fourcolor_hue=0, sixcolor=False, sevencolor=False):
        self.depth = depth
        self.grayscale = grayscale
        self.grayscale_bit = 8 - depth if grayscale_bit is None else grayscale_bit
        self.pixels_in_byte_share_row = pixels_in_byte_share_row
        self.reverse_pixels_in_byte = reverse_pixels_in_byte
        self.reverse_bytes_in_word = reverse_bytes_in_word
        self.bytes_per_cell = bytes_per_cell
        self.tricolor, self.tricolor_hue = tricolor, tricolor_hue
        self.fourcolor, self.fourcolor_hue = fourcolor, fourcolor_hue
        self.sixcolor, self.sevencolor = sixcolor, sevencolor


TFT = Format(16)
OLED = Format(1, grayscale=True, pixels_in_byte_share_row=False)


def convert_color(fmt, rgb, dither=False, tile_x=0, tile_y=0):
    """RGB888 to the display's pixel value: (value, opaque)."""
    r, g, b = rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF
    if dither:
        nr, ng, nb = noise(tile_x, tile_y), noise(tile_x + 33, tile_y), noise(tile_x, tile_y + 33)
        if fmt.depth == 16:
            r, g, b = r + (nr & 7), g + (ng & 3), b + (nb & 7)
        elif fmt.depth < 8:
            mask = 0xFF >> fmt.depth
            r, g, b = r + (nr & mask), g + (ng & mask), b + (nb & mask)
        r, g, b = min(r, 255), min(g, 255), min(b, 255)
    if fmt.depth == 16:
        v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
        if fmt.reverse_bytes_in_word:
            v = (v & 0xFF) << 8 | v >> 8
        return v, True
    y = luma(r, g, b)
    chroma = max(r, g, b) - min(r, g, b)
    h = hue(r, g, b)
    if fmt.tricolor or fmt.fourcolor:
        out = y >> (8 - fmt.depth)
        if fmt.tricolor:
            coloured = chroma > 16 and _near(fmt.tricolor_hue, h)
            if fmt.grayscale:
                return (0 if coloured else out), True
            return (1 if coloured else 0), True
        out >>= 1
        if chroma > 16:
            if _near(fmt.tricolor_hue, h):
                out = 2
            if _near(fmt.fourcolor_hue, h):
                out = 3
        return out, True
    if fmt.grayscale:
        if fmt.depth <= 8:
            return (y >> fmt.grayscale_bit) & ((1 << fmt.depth) - 1), True
        if fmt.depth in (24, 32):
            return rgb, True
        return 0, False
    if fmt.depth == 4:
        if fmt.sixcolor:
            return _six(chroma, y, h), True
        if fmt.sevencolor:
            return _seven(chroma, y, h), True
        return (r >> 7) << 3 | (g >> 7) << 2 | (b >> 7) << 1, True
    if fmt.depth == 8:
        return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6, True
    if fmt.depth in (24, 32):
        return rgb, True
    return 0, False


def _six(chroma, y, h):
    if chroma < 64:
        return (y >> 7) & 1
    return 3 if h < 10 else 2 if h < 63 else 6 if h < 127 else 5 if h < 212 else 3


def _seven(chroma, y, h):
    if chroma < 64:
        return (y >> 7) & 1
    return 4 if h < 10 else 6 if h <= 30 else 5 if h < 63 else 2 if h < 127 else 3 if h < 212 else 4


# ---- pixel sources and shaders -----------------------------------------------------------


class Bitmap:
    def __init__(self, width, height, value_count):
        if not 0 <= width <= 32767 or not 0 <= height <= 32767 or not 1 <= value_count <= 65536:
            raise ValueError("bitmap size or value count out of range")
        self.width, self.height = width, height
        self.bits_per_value = next(b for b in (1, 2, 4, 8, 16) if value_count - 1 < 2 ** b)
        self._values = [0] * (width * height)

    def _xy(self, index):
        if isinstance(index, tuple):
            x, y = index
            if not 0 <= x < self.width or not 0 <= y < self.height:
                raise IndexError("bitmap position out of range")
            return x, y
        if not 0 <= index < self.width * self.height:
            raise IndexError("index out of range")
        return index % self.width, index // self.width

    def __getitem__(self, index):
        x, y = self._xy(index)
        return self._values[y * self.width + x]

    def __setitem__(self, index, value):
        x, y = self._xy(index)
        if not 0 <= value < 2 ** self.bits_per_value:
            raise ValueError("value out of range")
        self._values[y * self.width + x] = value

    def fill(self, value):
        if not 0 <= value < 2 ** self.bits_per_value:
            raise ValueError("value out of range")
        self._values = [value] * (self.width * self.height)

    def dirty(self, x1=0, y1=0, x2=-1, y2=-1):
        pass

    def value(self, x, y):
        return self._values[y * self.width + x] if 0 <= x < self.width and 0 <= y < self.height else 0


class Palette:
    def __init__(self, color_count, *, dither=False):
        self._colors = [0] * color_count
        self._transparent = [False] * color_count
        self.dither = dither

    def __len__(self):
        return len(self._colors)

    def __getitem__(self, i):
        return self._colors[i]

    def __setitem__(self, i, color):
        if isinstance(color, (tuple, list)):
            color = bytes(color)
        if isinstance(color, (bytes, bytearray)):
            if len(color) not in (3, 4):
                raise ValueError("a colour buffer holds 3 or 4 bytes")
            color = _rgb(color[0], color[1], color[2])
        if not 0 <= color <= 0xFFFFFF:
            raise TypeError("colour out of range")
        self._colors[i] = color

    def make_transparent(self, i):
        self._transparent[i] = True

    def make_opaque(self, i):
        self._transparent[i] = False

    def is_transparent(self, i):
        return self._transparent[i]

    def shade(self, fmt, value, tile_x, tile_y):
        if value >= len(self._colors) or self._transparent[value]:
            return 0, False
        return convert_color(fmt, self._colors[value], self.dither, tile_x, tile_y)


class ColorConverter:
    def __init__(self, *, input_colorspace=Colorspace.RGB888, dither=False):
        self.input_colorspace = input_colorspace
        self.dither = dither
        self._transparent = None

    def make_transparent(self, color):
        if self._transparent is not None:
            raise RuntimeError("only one colour can be transparent")
        self._transparent = color

    def make_opaque(self, color):
        self._transparent = None

    def convert(self, color):
        return convert_color(Format(16, reverse_bytes_in_word=False), decode(self.input_colorspace, color),
                             self.dither)[0]

    def shade(self, fmt, value, tile_x, tile_y):
        if value == self._transparent:
            return 0, False
        return convert_color(fmt, decode(self.input_colorspace, value), self.dither, tile_x, tile_y)


class TilePaletteMapper:
    """Per grid cell, bitmap values mapped to other entries of a shader."""

    def __init__(self, pixel_shader, input_color_count):
        self.pixel_shader = pixel_shader
        self.input_color_count = input_color_count
        self.width = self.height = 0
        self.tilegrid = None
        self._maps = []

    def _bind(self, grid):
        if self.tilegrid is not None:
            raise RuntimeError("the mapper is bound to a tile grid already")
        self.tilegrid = grid
        self.width, self.height = grid.width, grid.height
        first = list(range(self.input_color_count)) if isinstance(self.pixel_shader, Palette) else \
            [0] * self.input_color_count
        self._maps = [list(first) for _ in range(self.width * self.height)]

    def _cell(self, index):
        x, y = index if isinstance(index, tuple) else (index % self.width, index // self.width) if self.width else (0, 0)
        if not 0 <= x < self.width or not 0 <= y < self.height:
            raise IndexError("tile index out of range")
        return y * self.width + x

    def __getitem__(self, index):
        return tuple(self._maps[self._cell(index)])

    def __setitem__(self, index, mapping):
        m = self._maps[self._cell(index)]
        m[:len(mapping)] = mapping

    def shade_in(self, cx, cy, fmt, value, tile_x, tile_y):
        if 0 <= cx < self.width and 0 <= cy < self.height and value < self.input_color_count:
            value = self._maps[cy * self.width + cx][value]
        return self.pixel_shader.shade(fmt, value, tile_x, tile_y)


class OnDiskBitmap:
    """A BMP file read with PIL: indexed images get a palette of their
    colours, direct ones RGB888 values through a colour converter. Paths
    are taken inside DRIVE, the host's copy of the board's drive."""

    def __init__(self, file):
        with Image.open(os.path.join(DRIVE, file.lstrip("/"))) as image:
            self.width, self.height = image.size
            if image.mode in ("P", "1", "L"):
                image = image.convert("P") if image.mode != "P" else image
                colours = image.getpalette()
                self.pixel_shader = Palette(len(colours) // 3)
                for i in range(len(colours) // 3):
                    self.pixel_shader[i] = _rgb(*colours[3 * i:3 * i + 3])
                self._values = list(image.getdata())
            else:
                self.pixel_shader = ColorConverter()
                self._values = [_rgb(*p[:3]) for p in image.convert("RGB").getdata()]

    def value(self, x, y):
        return self._values[y * self.width + x] if 0 <= x < self.width and 0 <= y < self.height else 0


DRIVE = "."


# ---- the scene graph ---------------------------------------------------------------------


class TileGrid:
    def __init__(self, bitmap, *, pixel_shader, width=1, height=1, tile_width=0, tile_height=0, default_tile=0,
                 x=0, y=0):
        tile_width = tile_width or bitmap.width
        tile_height = tile_height or bitmap.height
        if tile_width == 0 or tile_height == 0 or bitmap.width % tile_width or bitmap.height % tile_height:
            raise ValueError("the bitmap is not a whole number of tiles")
        self.bitmap = bitmap
        self.width, self.height = width, height
        self.tile_width, self.tile_height = tile_width, tile_height
        self.x, self.y = x, y
        self.flip_x = self.flip_y = self.transpose_xy = self.hidden = False
        self.top_left = (0, 0)
        self._tiles = [default_tile] * (width * height)
        self._pixel_shader = None
        self.pixel_shader = pixel_shader

    @property
    def pixel_shader(self):
        return self._pixel_shader

    @pixel_shader.setter
    def pixel_shader(self, shader):
        if isinstance(shader, TilePaletteMapper):
            shader._bind(self)
        self._pixel_shader = shader

    @property
    def _tiles_in_bitmap(self):
        return (self.bitmap.width // self.tile_width) * (self.bitmap.height // self.tile_height)

    def _cell(self, index):
        x, y = index if isinstance(index, tuple) else (index % self.width, index // self.width)
        if not 0 <= x < self.width or not 0 <= y < self.height:
            raise IndexError("tile position out of range")
        return y * self.width + x

    def __getitem__(self, index):
        return self._tiles[self._cell(index)]

    def __setitem__(self, index, tile):
        if not 0 <= tile < self._tiles_in_bitmap:
            raise ValueError("tile index out of range")
        self._tiles[self._cell(index)] = tile

    def contains(self, point):
        x, y = point[0], point[1]
        return self.x <= x < self.x + self.width * self.tile_width and \
            self.y <= y < self.y + self.height * self.tile_height

    def footprint(self):
        """Width and height it covers in its parent's units (transposed: exchanged)."""
        pw, ph = self.width * self.tile_width, self.height * self.tile_height
        return (ph, pw) if self.transpose_xy else (pw, ph)

    def sample(self, fmt, px, py, ox, oy, s):
        """The value at program pixel (px, py), the parent's unit (u, v)
        covering program pixels ox + s * u .. + s: (value, opaque), or None
        where it does not cover."""
        u, v = (px - ox) // s, (py - oy) // s
        fw, fh = self.footprint()
        a, b = u - self.x, v - self.y
        if not (0 <= a < fw and 0 <= b < fh):
            return None
        # Back through the transposition, then the flips.
        gx, gy = (b, a) if self.transpose_xy else (a, b)
        pw, ph = self.width * self.tile_width, self.height * self.tile_height
        if self.flip_x:
            gx = pw - 1 - gx
        if self.flip_y:
            gy = ph - 1 - gy
        cx = (gx // self.tile_width + self.top_left[0]) % self.width
        cy = (gy // self.tile_height + self.top_left[1]) % self.height
        tile = self._tiles[cy * self.width + cx]
        per_row = self.bitmap.width // self.tile_width
        tile_x = (tile % per_row) * self.tile_width + gx % self.tile_width
        tile_y = (tile // per_row) * self.tile_height + gy % self.tile_height
        value = self.bitmap.value(tile_x, tile_y)
        shader = self._pixel_shader
        if shader is None:
            return value, True
        if isinstance(shader, TilePaletteMapper):
            return shader.shade_in(cx, cy, fmt, value, tile_x, tile_y)
        return shader.shade(fmt, value, tile_x, tile_y)


class Group:
    def __init__(self, *, scale=1, x=0, y=0):
        if not 1 <= scale <= 32767:
            raise ValueError("scale out of range")
        self.scale, self.x, self.y = scale, x, y
        self.hidden = False
        self._members = []
        self._in_group = False

    def _adopt(self, layer):
        if not isinstance(layer, (Group, TileGrid, _Shape)):
            raise ValueError("a layer is a group, a tile grid or a shape")
        if getattr(layer, "_in_group", False):
            raise ValueError("the layer is in a group already")
        layer._in_group = True

    def append(self, layer):
        self._adopt(layer)
        self._members.append(layer)

    def insert(self, index, layer):
        self._adopt(layer)
        self._members.insert(index, layer)

    def index(self, layer):
        return self._members.index(layer)

    def pop(self, i=-1):
        layer = self._members.pop(i)
        layer._in_group = False
        return layer

    def remove(self, layer):
        self.pop(self.index(layer))

    def __len__(self):
        return len(self._members)

    def __getitem__(self, i):
        return self._members[i]

    def __setitem__(self, i, layer):
        self._adopt(layer)
        self._members[i]._in_group = False
        self._members[i] = layer

    def __delitem__(self, i):
        self.pop(i)

    def sort(self, *, key=None, reverse=False):
        self._members.sort(key=key, reverse=reverse)

    def sample(self, fmt, px, py, ox=0, oy=0, s=1):
        """What the group shows at program pixel (px, py), its parent's
        unit u covering ox + s * u .. + s: (value, opaque) of its top-most
        opaque layer there, or None."""
        if self.hidden:
            return None
        # The group's own units start at its position and are scale times larger.
        gx, gy, gs = ox + s * self.x, oy + s * self.y, s * self.scale
        for layer in reversed(self._members):
            if layer.hidden:
                continue
            got = layer.sample(fmt, px, py, gx, gy, gs)
            if got is not None and got[1]:
                return got
        return None


class _Shape:
    """A filled shape in one palette index (vectorio): a group's scale moves
    its origin, never its size; one shape unit is one display pixel."""

    def __init__(self, pixel_shader, x, y, color_index):
        if not isinstance(pixel_shader, (Palette, ColorConverter)):
            raise TypeError("pixel_shader must be a Palette or ColorConverter")
        self.pixel_shader = pixel_shader
        self.x, self.y = x, y
        self.color_index = color_index
        self.hidden = False
        self._in_group = False

    @property
    def color_index(self):
        return (self._stored - 1) & 0xFFFF

    @color_index.setter
    def color_index(self, i):
        self._stored = ((i & 0xFFFF) + 1) & 0xFFFF  # 65535 wraps to 0: covers nothing

    @property
    def location(self):
        return (self.x, self.y)

    @location.setter
    def location(self, xy):
        self.x, self.y = xy

    def sample(self, fmt, px, py, ox, oy, s):
        if self.hidden or self._stored == 0:
            return None
        sx, sy = px - (ox + s * self.x), py - (oy + s * self.y)
        x1, y1, x2, y2 = self.bounds()
        if not (x1 <= sx < x2 and y1 <= sy < y2 and self.covers(sx, sy)):
            return None
        return self.pixel_shader.shade(fmt, self._stored - 1, px, py)


class Circle(_Shape):
    def __init__(self, *, pixel_shader, radius, x=0, y=0, color_index=0):
        if radius < 1:
            raise ValueError("radius must be at least 1")
        self.radius = radius
        super().__init__(pixel_shader, x, y, color_index)

    def bounds(self):
        return -self.radius - 1, -self.radius - 1, self.radius + 1, self.radius + 1

    def covers(self, x, y):
        ax, ay, r = abs(x), abs(y), self.radius
        return ax + ay <= r or (ax <= r and ay <= r and ax * ax + ay * ay <= r * r)


class Rectangle(_Shape):
    def __init__(self, *, pixel_shader, width, height, x=0, y=0, color_index=0):
        if width < 1 or height < 1:
            raise ValueError("width and height must be at least 1")
        self.width, self.height = width, height
        super().__init__(pixel_shader, x, y, color_index)

    def bounds(self):
        return 0, 0, abs(self.width), abs(self.height)

    def covers(self, x, y):
        return 0 <= x < abs(self.width) and 0 <= y < abs(self.height)


class Polygon(_Shape):
    def __init__(self, *, pixel_shader, points, x=0, y=0, color_index=0):
        self.points = points
        super().__init__(pixel_shader, x, y, color_index)

    @property
    def points(self):
        return list(self._points)

    @points.setter
    def points(self, points):
        if not isinstance(points, list) or len(points) < 3:
            raise TypeError("a polygon needs a list of at least three points")
        self._points = [(int(px), int(py)) for px, py in points]

    def bounds(self):
        xs, ys = [p[0] for p in self._points], [p[1] for p in self._points]
        return min(xs), min(ys), max(xs), max(ys)

    def covers(self, x, y):
        """Non-zero winding number; edges are half-open so that the right
        and bottom edges of a shape are not covered."""
        winding = 0
        pts = self._points
        for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1]):
            cross_l = (x2 - x1) * (y - y1)
            cross_r = (y2 - y1) * (x - x1)
            if y1 <= y:
                if y2 > y and cross_r < cross_l:
                    winding += 1
            elif y2 <= y and cross_r > cross_l:
                winding -= 1
        return winding != 0


# ---- text -----------------------------------------------------------------------------------


class BuiltinFont:
    """A fixed font: glyphs side by side in one row of a 1-bit bitmap, for
    0x20..0x7E then the extra characters. The glyph shapes are the
    firmware's artwork: the tests read them from terminalio.FONT.bitmap."""

    def __init__(self, bitmap, width, height, extra=""):
        self.bitmap, self.width, self.height, self.extra = bitmap, width, height, extra

    @classmethod
    def from_rows(cls, data, glyph_width, glyph_height, count=95):
        """From a bitmap's buffer: rows of whole 32-bit words, 1 bit per
        pixel, the leftmost pixel in a byte's top bit."""
        width = glyph_width * count
        stride = (width + 31) // 32 * 4
        bmp = Bitmap(width, glyph_height, 2)
        for y in range(glyph_height):
            for x in range(width):
                bmp[x, y] = data[y * stride + x // 8] >> (7 - x % 8) & 1
        return cls(bmp, glyph_width, glyph_height)

    def glyph_index(self, cp):
        if 0x20 <= cp <= 0x7E:
            return cp - 0x20
        k = self.extra.find(chr(cp))
        return 95 + k if k >= 0 else None

    def get_bounding_box(self):
        return self.width, self.height


class Terminal:
    """Text into a tile grid, as the terminal's rules give it: cursor
    movement, wrapping, scrolling by the grid's top-left row, a few escape
    sequences and the status bar's operating-system command."""

    def __init__(self, scroll_area, font, *, status_bar=None):
        self.grid, self.font, self.status = scroll_area, font, status_bar
        self.cursor_x = self.cursor_y = 0
        self.status_x = self.status_y = 0
        self.vt_scroll_top, self.vt_scroll_end = 0, scroll_area.height - 1
        self.in_osc, self.osc_command = False, 0
        for grid in (scroll_area, status_bar):
            if grid is not None:
                grid._tiles = [font.glyph_index(0x20)] * (grid.width * grid.height)
        scroll_area.top_left = (0, 1)

    def _place(self, on_status, cp):
        index = self.font.glyph_index(cp)
        if index is None:
            return
        grid = self.status if on_status else self.grid
        x, y = (self.status_x, self.status_y) if on_status else (self.cursor_x, self.cursor_y)
        grid._tiles[y * grid.width + x] = index
        x += 1
        if x >= grid.width:
            x, y = x % grid.width, y + 1
        y %= grid.height
        if on_status:
            self.status_x, self.status_y = x, y
        else:
            self.cursor_x, self.cursor_y = x, y

    def _fill_row(self, y, from_x=0):
        space = self.font.glyph_index(0x20)
        for x in range(from_x, self.grid.width):
            self.grid._tiles[y * self.grid.width + x] = space

    def write(self, data):
        text = data.decode("utf-8", "replace") if isinstance(data, (bytes, bytearray)) else data
        cps = [ord(c) for c in text]
        i = 0
        start_y = self.cursor_y
        g = self.grid
        while i < len(cps):
            c = cps[i]
            i += 1
            if self.in_osc:
                if c == 0x1B and i < len(cps) and cps[i] == 0x5C:
                    i += 1
                    self.in_osc = False
                    self.status_x = self.status_y = 0
                elif self.osc_command == 0 and self.status is not None and self.status_y < self.status.height:
                    if self.status_x == 0 and self.status_y == 0:
                        self.status._tiles = [self.font.glyph_index(0x20)] * (self.status.width * self.status.height)
                    self._place(True, c)
                continue
            if c == 0x08:
                if self.cursor_x > 0:
                    self.cursor_x -= 1
            elif c == 0x09:
                for _ in range(4):
                    self._place(False, 0x20)
            elif c == 0x0A:
                self.cursor_y += 1
            elif c == 0x0D:
                self.cursor_x = 0
            elif c == 0x1B:
                i = self._escape(cps, i)
                start_y = self._start_y if self._start_y is not None else start_y
            elif c >= 0x20:
                self._place(False, c)
            # Wrap, then scroll when the cursor reaches the row after the region.
            if self.cursor_x >= g.width:
                self.cursor_y += self.cursor_x // g.width
                self.cursor_x %= g.width
            self.cursor_y %= g.height
            if self.cursor_y != start_y:
                if (self.cursor_y + g.height - 1) % g.height == (self.vt_scroll_end + g.top_left[1]) % g.height:
                    if self.vt_scroll_top == 0 and self.vt_scroll_end == g.height - 1:
                        g.top_left = (g.top_left[0], (self.cursor_y + 1) % g.height)
                    self._fill_row(self.cursor_y)
                    self.cursor_x = 0
                start_y = self.cursor_y
        return len(data)

    def _escape(self, cps, i):
        """The sequence after an ESC at i - 1: the index after what it consumes."""
        self._start_y = None
        esc = i - 1
        # Argument 1: up to 5 decimal digits after the "[" or "]".
        if esc + 1 < len(cps) and cps[esc + 1] == ord("["):
            j, arg1 = esc + 2, 0
            while j < len(cps) and j <= esc + 6 and 0x30 <= cps[j] <= 0x39:
                arg1 = arg1 * 10 + cps[j] - 0x30
                j += 1
            if j >= len(cps):
                return len(cps)
            command, arg2 = cps[j], 0
            if command == ord(";"):
                k, seen_second = j + 1, False
                command = None
                while k < len(cps) and k <= j + 12:
                    ch = cps[k]
                    if 0x30 <= ch <= 0x39:
                        if not seen_second:
                            arg2 = arg2 * 10 + ch - 0x30
                    elif ch == ord(";") and not seen_second:
                        seen_second = True
                    else:
                        command = ch
                        break
                    k += 1
                if command is None:
                    return min(k, len(cps))
                j = k
            if command == ord("?"):
                return esc + 1   # not consumed: the characters are drawn as text
            self._csi(command, arg1, arg2)
            return j + 1
        if esc + 1 < len(cps) and cps[esc + 1] == ord("]"):
            j, arg1 = esc + 2, 0
            while j < len(cps) and j <= esc + 6 and 0x30 <= cps[j] <= 0x39:
                arg1 = arg1 * 10 + cps[j] - 0x30
                j += 1
            if j < len(cps) and cps[j] == ord(";"):
                self.in_osc, self.osc_command = True, arg1
                return j + 1
        return esc + 1

    def _csi(self, command, arg1, arg2):
        g = self.grid
        if command == ord("D"):
            self.cursor_x = max(0, self.cursor_x - arg1)
        elif command == ord("H"):
            row, col = max(arg1, 1) - 1, max(arg2, 1) - 1
            row, col = min(row, g.height - 1), min(col, g.width - 1)
            self.cursor_y = (row + g.top_left[1]) % g.height
            self.cursor_x = col
            self._start_y = self.cursor_y
        elif command == ord("J") and arg1 == 2:
            g.top_left = (0, 0)
            self.cursor_x = self.cursor_y = 0
            g._tiles = [self.font.glyph_index(0x20)] * (g.width * g.height)
        elif command == ord("K"):
            x = self.cursor_x
            self._fill_row(self.cursor_y, x)
            self.cursor_x = x


# ---- displays ------------------------------------------------------------------------------


def panel_size(width, height, rotation):
    """The panel's own size for a display the program sees as width x height."""
    return (height, width) if rotation % 180 == 90 else (width, height)


def program_position(X, Y, width, height, rotation):
    """The program's (x, y) shown at panel pixel (X, Y)."""
    pw, ph = panel_size(width, height, rotation)
    r = rotation % 360
    if r == 0:
        return X, Y
    if r == 180:
        return pw - 1 - X, ph - 1 - Y
    if r == 90:     # program x runs down the panel, program y right to left
        return Y, pw - 1 - X
    if r == 270:    # program x runs up the panel, program y left to right
        return ph - 1 - Y, X
    raise ValueError("rotation must be a multiple of 90")


def render(root, width, height, rotation=0, fmt=TFT):
    """The panel's pixel values, row by row in panel coordinates, for a
    display the program sees as width x height; 0 where nothing opaque lies."""
    pw, ph = panel_size(width, height, rotation)
    rows = []
    for Y in range(ph):
        row = []
        for X in range(pw):
            x, y = program_position(X, Y, width, height, rotation)
            got = root.sample(fmt, x, y, 0, 0, 1) if root is not None else None
            row.append(got[0] if got else 0)
        rows.append(row)
    return rows


# ---- what the panels receive and show -------------------------------------------------------


def wire_bytes(rows, fmt):
    """The bytes a display sends for an area holding these values, in the
    order a memory write takes them."""
    height, width = len(rows), len(rows[0])
    if fmt.depth == 16:
        # Each value as a little-endian 16-bit item (a swapped value thus
        # goes out most significant byte first).
        return bytes(b for row in rows for v in row for b in (v & 0xFF, v >> 8))
    if fmt.depth >= 8:
        n = fmt.depth // 8
        return bytes(b for row in rows for v in row for b in v.to_bytes(4, "little")[:n])
    ppb = 8 // fmt.depth
    out = bytearray((width * height + ppb - 1) // ppb)
    for row_i, row in enumerate(rows):
        for col, v in enumerate(row):
            offset = row_i * width + col
            if not fmt.pixels_in_byte_share_row:
                # A byte holds a column of ppb consecutive rows.
                offset = col * ppb + (row_i // ppb) * ppb * width + row_i % ppb
            shift = (offset % ppb) * fmt.depth
            if fmt.reverse_pixels_in_byte:
                shift = (ppb - 1) * fmt.depth - shift
            out[offset // ppb] |= v << shift
    return bytes(out)


def widen6(v):
    return v << 2 | v >> 4


def rgb565_shown(pixel):
    """The colour a TFT's glass shows for a 16-bit pixel as it arrived (most
    significant byte first): red and blue gain their top bit below as the
    controller stores 6 bits per channel, then each channel is widened."""
    r, g, b = pixel >> 11, pixel >> 5 & 0x3F, pixel & 0x1F
    return widen6(r << 1 | r >> 4), widen6(g), widen6(b << 1 | b >> 4)


def rgb565_image(rows):
    """What the RGB565 panel shows for these display values: each goes out
    as a little-endian 16-bit item (swapped already when the display
    reverses bytes in words, as it does by default) and the panel reads the
    first byte as the most significant."""
    image = Image.new("RGB", (len(rows[0]), len(rows)))
    image.putdata([rgb565_shown((v & 0xFF) << 8 | v >> 8) for row in rows for v in row])
    return image


def mono_image(rows):
    """What a monochrome OLED shows for 1-bit values: 1 lit (white)."""
    image = Image.new("RGB", (len(rows[0]), len(rows)))
    image.putdata([(255, 255, 255) if v else (0, 0, 0) for row in rows for v in row])
    return image


def epaper_image(root, width, height, rotation=0, highlight=0xFF0000, accent=(255, 0, 0)):
    """What a black/white/accent e-paper panel shows: the black plane drawn
    as 1-bit grayscale (1 = white), the accent plane with the accent hue
    (1 = accent colour, over the black plane)."""
    h = hue(highlight >> 16 & 255, highlight >> 8 & 255, highlight & 255)
    black = render(root, width, height, rotation, Format(1, grayscale=True, grayscale_bit=7, tricolor=True,
                                                         tricolor_hue=h))
    colour = render(root, width, height, rotation, Format(1, grayscale=False, tricolor=True, tricolor_hue=h))
    image = Image.new("RGB", (len(black[0]), len(black)))
    image.putdata([accent if c else (255, 255, 255) if b else (0, 0, 0)
                   for brow, crow in zip(black, colour) for b, c in zip(brow, crow)])
    return image


def memory_lcd_image(root, width, height, rotation=0, jdi=False):
    """What a memory LCD shows: Sharp 1-bit grayscale (1 = white), JDI
    4-bit red, green, blue and an unused bit."""
    if not jdi:
        return mono_image(render(root, width, height, rotation, Format(1, grayscale=True)))
    rows = render(root, width, height, rotation, Format(4))
    image = Image.new("RGB", (len(rows[0]), len(rows)))
    image.putdata([tuple(255 if v & bit else 0 for bit in (8, 4, 2)) for row in rows for v in row])
    return image


def difference(got, want):
    """(number of differing pixels, an image: equal pixels dimmed, differing red)."""
    got, want = got.convert("RGB"), want.convert("RGB")
    if got.size != want.size:
        return max(got.size[0] * got.size[1], want.size[0] * want.size[1]), None
    out = Image.new("RGB", got.size)
    diff = []
    count = 0
    for g, w in zip(got.getdata(), want.getdata()):
        if g == w:
            diff.append(tuple(c // 4 for c in g))
        else:
            count += 1
            diff.append((255, 0, 0))
    out.putdata(diff)
    return count, out
