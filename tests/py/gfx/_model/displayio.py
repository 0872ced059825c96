"""A model of the parts of displayio.Bitmap the bitmap tools use, written
from the rules of the bitmap's storage; CPython runs the gfx tests with it
to make their expected output."""


class _Member:
    def __init__(self, type_name, name, value):
        self.name, self.value, self._type = name, value, type_name

    def __repr__(self):
        return "displayio.%s.%s" % (self._type, self.name)


class Colorspace:
    pass


for _value, _name in enumerate(["RGB888", "RGB565", "RGB555", "RGB565_SWAPPED", "RGB555_SWAPPED", "BGR565",
                                "BGR555", "BGR565_SWAPPED", "BGR555_SWAPPED", "L8"]):
    setattr(Colorspace, _name, _Member("Colorspace", _name, _value))


class Bitmap:
    def __init__(self, width, height, value_count):
        if not 0 <= width <= 32767 or not 0 <= height <= 32767 or not 1 <= value_count <= 65536:
            raise ValueError("size")
        self.width, self.height = width, height
        self.bits_per_value = next(b for b in (1, 2, 4, 8, 16) if value_count - 1 < 2 ** b)
        self.pixels = [0] * (width * height)
        self.read_only = False

    def _xy(self, index):
        if isinstance(index, tuple):
            x, y = index
        else:
            x, y = index % self.width, index // self.width
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("index")
        return x, y

    def __getitem__(self, index):
        x, y = self._xy(index)
        return self.pixels[y * self.width + x]

    def __setitem__(self, index, value):
        x, y = self._xy(index)
        if not 0 <= value < 2 ** self.bits_per_value:
            raise ValueError("value")
        self.pixels[y * self.width + x] = value

    def fill(self, value):
        self.pixels = [value] * (self.width * self.height)

    # What the tools use: reads are 0 outside, writes outside are dropped.
    def get(self, x, y):
        return self.pixels[y * self.width + x] if 0 <= x < self.width and 0 <= y < self.height else 0

    def put(self, x, y, v):
        if self.read_only:
            raise RuntimeError("Read-only")
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = v

    def dirty(self, *args):
        if self.read_only:
            raise RuntimeError("Read-only")


class Palette:
    def __init__(self, color_count, *, dither=False):
        self.colors = [0] * color_count

    def __len__(self):
        return len(self.colors)

    def __getitem__(self, i):
        return self.colors[i]

    def __setitem__(self, i, value):
        self.colors[i] = value


class TileGrid:
    def __init__(self, bitmap, *, pixel_shader, width=1, height=1, tile_width=None, tile_height=None,
                 default_tile=0, x=0, y=0):
        self.width, self.height = width, height
        self.cells = [default_tile] * (width * height)
        self.top_left = (0, 0)

    def __getitem__(self, xy):
        x, y = xy
        return self.cells[y * self.width + x]

    def __setitem__(self, xy, tile):
        x, y = xy
        self.cells[y * self.width + x] = tile
