# TileGrid, Group and TilePaletteMapper from Python: construction rules,
# indexing, membership of groups, subclasses. displayio is not in CPython:
# the expected output is checked in.
import displayio
import tilepalettemapper


def store(obj, index, value):
    obj[index] = value


def show(what, fn):
    try:
        print(what, fn())
    except Exception as e:
        print(what, type(e).__name__, e)


bmp = displayio.Bitmap(16, 16, 4)
p = displayio.Palette(4)
g = displayio.TileGrid(bmp, pixel_shader=p, width=2, height=1, tile_width=8, tile_height=8)
print(g.width, g.height, g.tile_width, g.tile_height, g[0], g[1], g.x, g.y, g.hidden)
g[1] = 3
print(g[1], g[1, 0], g[(1, 0)])
show("tile 4", lambda: store(g, 1, 4))
show("tile -1", lambda: store(g, 1, -1))
show("cell 5,0", lambda: g[5, 0])
show("cell -1", lambda: g[-1])
show("slice", lambda: g[0:1])
show("store None", lambda: store(g, 0, None))
show("tile width 3", lambda: displayio.TileGrid(displayio.Bitmap(10, 10, 2), pixel_shader=p, tile_width=3))
show("empty bitmap", lambda: displayio.TileGrid(displayio.Bitmap(0, 8, 2), pixel_shader=p))
show("bitmap type", lambda: displayio.TileGrid(p, pixel_shader=p))
show("shader type", lambda: displayio.TileGrid(bmp, pixel_shader=bmp))
show("default tile 4", lambda: displayio.TileGrid(bmp, pixel_shader=p, tile_width=8, tile_height=8, default_tile=4))
big = displayio.TileGrid(displayio.Bitmap(300, 1, 2), pixel_shader=p, tile_width=1, tile_height=1, width=3)
big[2] = 260
print("wide tiles", big[2])
show("bitmap of another size", lambda: setattr(g, "bitmap", displayio.Bitmap(8, 8, 2)))
g.bitmap = displayio.Bitmap(16, 16, 2)
g.flip_x = True
g.transpose_xy = True
print(g.flip_x, g.flip_y, g.transpose_xy)
print(g.contains((0, 0, 0)), g.contains((15, 7, 0)), g.contains((16, 0, 0)), g.contains((0, 8, 0)))
g.x = -5
print(g.x, g.contains((-5, 0, 0)))

grp = displayio.Group(scale=2, x=10)
print(grp.scale, grp.x, grp.y, grp.hidden, len(grp), bool(grp))
grp.append(g)
show("second group", lambda: displayio.Group().append(g))
print(len(grp), bool(grp), grp[0] is g, grp.index(g), [m is g for m in grp])
show("not a layer", lambda: grp.append(p))
show("index of a stranger", lambda: grp.index(big))
grp.insert(1, big)
grp.insert(0, displayio.Group())
show("insert at 5", lambda: grp.insert(5, displayio.Group()))
print(len(grp), grp.pop() is big, len(grp))
grp.remove(g)
displayio.Group().append(g)
grp[0] = big
print(grp[0] is big)
del grp[0]
print(len(grp))
show("slice", lambda: grp[0:1])
show("scale 0", lambda: displayio.Group(scale=0))
show("scale 128", lambda: displayio.Group(scale=128))
show("set scale 0", lambda: setattr(grp, "scale", 0))
a = displayio.Group()
b = displayio.Group()
a.append(b)
show("loop", lambda: b.append(a))
show("itself", lambda: a.append(a))
items = [displayio.Group(x=i) for i in (3, 1, 2)]
for item in items:
    a.append(item)
a.sort(key=lambda m: m.x)
print([m.x for m in a])


class Layer(displayio.Group):
    def __init__(self):
        super().__init__(x=7)


layer = Layer()
layer.append(displayio.Group())
a.append(layer)
print(len(layer), layer.x, a[-1] is layer)
show("subclass twice", lambda: b.append(layer))

m = tilepalettemapper.TilePaletteMapper(p, 4)
print(m.width, m.height, m.tilegrid, m.pixel_shader is p)
show("unbound", lambda: m[0])
tg = displayio.TileGrid(bmp, pixel_shader=m, width=2, height=2, tile_width=8, tile_height=8)
print(m.width, m.height, m[0], m.tilegrid is tg)
m[0] = [3, 2]
print(m[0], m[1, 1])
show("bound twice", lambda: displayio.TileGrid(bmp, pixel_shader=m))
show("too long", lambda: store(m, 0, [0, 1, 2, 3, 0]))
show("value 4", lambda: store(m, 0, [4]))
show("not a list", lambda: store(m, 0, (1, 2)))
show("cell 4", lambda: m[4])
show("shader type", lambda: tilepalettemapper.TilePaletteMapper(bmp, 4))
cm = tilepalettemapper.TilePaletteMapper(displayio.ColorConverter(), 2)
displayio.TileGrid(bmp, pixel_shader=cm)
print(cm[0])
cm[0] = [0xFF0000]
print(cm[0])
