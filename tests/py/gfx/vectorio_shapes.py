# vectorio's pixel tests and properties outside any group: circles,
# rectangles and polygons (convex, concave, self-touching, self-crossing,
# one pixel, far off), read back through contains(). The expected output is
# what the independent model in _model/ (written from the shapes' stated
# rules) prints when CPython runs this same script:
#   cd tests/py/gfx && /usr/bin/python3 vectorio_shapes.py > vectorio_shapes.py.exp
import sys

# CPython runs the model; the firmware has the modules built in.
if sys.implementation.name == "cpython":
    sys.path.insert(0, "_model")
import displayio
import vectorio

palette = displayio.Palette(3)


def coverage(shape, x1, y1, x2, y2):
    for y in range(y1, y2):
        print("".join("#" if shape.contains(x, y) else "." for x in range(x1, x2)))


def outcome(f, *args, **kw):
    try:
        f(*args, **kw)
        return "ok"
    except Exception as e:
        return type(e).__name__


print("-- circles")
for r in (1, 2, 5, 7):
    c = vectorio.Circle(pixel_shader=palette, radius=r, x=8, y=8)
    print(r, sum(c.contains(x, y) for x in range(-1, 18) for y in range(-1, 18)))
    coverage(c, 8 - r - 1, 8 - r - 1, 8 + r + 2, 8 + r + 2)
c = vectorio.Circle(pixel_shader=palette, radius=3)
c.radius = -4
print(c.radius, c.contains(4, 0), c.contains(0, -4), c.contains(3, 3))
c.radius = 65536 + 2
print(c.radius)

print("-- rectangles")
r = vectorio.Rectangle(pixel_shader=palette, width=4, height=3, x=2, y=1)
coverage(r, 0, 0, 8, 6)
r.width = -5
r.height = 0
print(r.width, r.height, any(r.contains(x, y) for x in range(10) for y in range(6)))
r.location = (30000, -30000)
print(r.location, r.x, r.y)
print(outcome(setattr, r, "location", (1, 2, 3)), outcome(setattr, r, "location", [1, 2]),
      outcome(setattr, r, "location", (1.5, 2)), outcome(setattr, r, "x", 40000),
      outcome(setattr, r, "location", (0, 70000)))
print(r.location)

print("-- polygons")
shapes = [
    [(0, 0), (10, 0), (10, 10), (0, 10)],
    [(0, 0), (12, 0), (12, 8), (6, 3), (0, 8)],
    [(0, 0), (6, 4), (12, 0), (12, 8), (6, 4), (0, 8)],
    [(6, 0), (9, 11), (0, 4), (12, 4), (3, 11)],
    [(2, 2), (3, 2), (3, 3)],
    [(0, 0), (1, 0), (1, 1), (0, 1)],
    [(-32768, -32768), (32767, -32768), (32767, 32767)],
]
for points in shapes:
    g = vectorio.Polygon(pixel_shader=palette, points=points, x=1, y=1)
    print(points[:2], sum(g.contains(x, y) for x in range(-2, 16) for y in range(-2, 16)))
    coverage(g, 0, 0, 15, 13)
far = vectorio.Polygon(pixel_shader=palette, points=[(30000, 30000), (30010, 30000), (30000, 30010)], x=-30000)
print(far.contains(0, 30001), far.contains(3, 30003), far.contains(-1, 30001))
g = vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (4, 0), (4, 4)])
print(outcome(setattr, g, "points", [(0, 0), (1, 2, 3), (4, 4)]), g.points, g.contains(3, 1))
g.points = [(0, 0), (4, 0), (4, 4)]
for bad in ([(0, 0), (1, 1)], ((0, 0), (1, 0), (1, 1)), [(0, 0), [1, 0], (1, 1)], [(0, 0), (1.5, 0), (1, 1)],
            [(0, 0), (40000, 0), (1, 1)]):
    print(outcome(setattr, g, "points", bad), len(g.points))

print("-- colour index and shaders")
r = vectorio.Rectangle(pixel_shader=palette, width=2, height=2, color_index=65535)
print(r.color_index, r.contains(0, 0))
r.color_index = 65536 + 7
print(r.color_index, r.contains(0, 0))
r.color_index = -1
print(r.color_index, r.contains(1, 1))
print(outcome(vectorio.Circle, pixel_shader=displayio.Bitmap(2, 2, 2), radius=2),
      outcome(vectorio.Circle, pixel_shader=palette, radius=0), outcome(vectorio.Rectangle, pixel_shader=palette,
                                                                        width=1, height=0),
      outcome(vectorio.Polygon, pixel_shader=palette, points=((0, 0), (1, 0), (1, 1))),
      outcome(vectorio.Circle, pixel_shader=palette, radius=2, x=40000))
r.hidden = True
print(r.hidden, r.pixel_shader is palette)
