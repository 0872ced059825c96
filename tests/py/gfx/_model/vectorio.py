"""A model of vectorio's pixel tests and properties written from the
shapes' stated rules, outside any group (the identity transform), for
CPython to make the gfx tests' expected output."""


def _i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def _check_shader(shader):
    if type(shader).__name__ not in ("Palette", "ColorConverter"):
        raise TypeError("pixel_shader")


def _coordinate(v):
    if not -32768 <= v <= 32767:
        raise ValueError("x or y")
    return v


class _Shape:
    def __init__(self, pixel_shader, x, y, color_index):
        _check_shader(pixel_shader)
        self.pixel_shader = pixel_shader
        self._x, self._y = _coordinate(x), _coordinate(y)
        self.color_index = color_index
        self.hidden = False

    @property
    def color_index(self):
        return (self._stored - 1) & 0xFFFF

    @color_index.setter
    def color_index(self, value):
        self._stored = ((value & 0xFFFF) + 1) & 0xFFFF

    @property
    def x(self):
        return self._x

    @x.setter
    def x(self, v):
        if v != self._x:
            self._x = _coordinate(v)

    @property
    def y(self):
        return self._y

    @y.setter
    def y(self, v):
        if v != self._y:
            self._y = _coordinate(v)

    @property
    def location(self):
        return (self._x, self._y)

    @location.setter
    def location(self, value):
        if not isinstance(value, tuple):
            raise TypeError("location")
        if len(value) != 2:
            raise ValueError("location")
        x, y = value
        if not isinstance(x, int) or not isinstance(y, int):
            raise TypeError("x or y")
        if x != self._x:
            self._x = _coordinate(x)
        if y != self._y:
            self._y = _coordinate(y)

    def contains(self, x, y):
        _coordinate(x), _coordinate(y)
        return self._pixel(_i16(x - self._x), _i16(y - self._y)) != 0


def _size(v):
    v = _i16(v)
    return abs(v) & 0xFFFF


class Circle(_Shape):
    def __init__(self, *, pixel_shader, radius, x=0, y=0, color_index=0):
        if radius < 1:
            raise ValueError("radius")
        self.radius = radius
        super().__init__(pixel_shader, x, y, color_index)

    @property
    def radius(self):
        return self._radius

    @radius.setter
    def radius(self, v):
        self._radius = _size(v)

    def _pixel(self, x, y):
        ax, ay, r = abs(x) & 0xFFFF, abs(y) & 0xFFFF, _i16(self._radius)
        if ax + ay <= r or (ax <= r and ay <= r and ax * ax + ay * ay <= r * r):
            return self._stored
        return 0


class Rectangle(_Shape):
    def __init__(self, *, pixel_shader, width, height, x=0, y=0, color_index=0):
        if width < 1:
            raise ValueError("width")
        if height < 1:
            raise ValueError("height")
        self.width, self.height = width, height
        super().__init__(pixel_shader, x, y, color_index)

    @property
    def width(self):
        return self._w

    @width.setter
    def width(self, v):
        self._w = _size(v)

    @property
    def height(self):
        return self._h

    @height.setter
    def height(self, v):
        self._h = _size(v)

    def _pixel(self, x, y):
        return self._stored if 0 <= x < self._w and 0 <= y < self._h else 0


class Polygon(_Shape):
    def __init__(self, *, pixel_shader, points, x=0, y=0, color_index=0):
        self._points = []
        self.points = points
        super().__init__(pixel_shader, x, y, color_index)

    @property
    def points(self):
        return list(self._points)

    @points.setter
    def points(self, points):
        if type(points) is not list:
            raise TypeError("points")
        if len(points) < 3:
            raise TypeError("Polygon needs at least 3 points")
        self._points = []
        out = []
        for p in points:
            if type(p) is not tuple:
                raise TypeError("point")
            if len(p) != 2:
                raise ValueError("point")
            for v in p:
                if not isinstance(v, int):
                    raise TypeError("x or y")
                if not -32768 <= v <= 32767:
                    raise ValueError("x or y")
            out.append(p)
        self._points = out

    def _pixel(self, x, y):
        n = len(self._points)
        if n == 0:
            return 0
        winding = 0
        for k in range(n):
            x1, y1 = self._points[k]
            x2, y2 = self._points[(k + 1) % n]
            L = (x2 - x1) * (y - y1)
            R = (y2 - y1) * (x - x1)
            if y1 <= y:
                if y2 > y and R < L:
                    winding += 1
            elif y2 <= y and R > L:
                winding -= 1
        return self._stored if winding else 0
