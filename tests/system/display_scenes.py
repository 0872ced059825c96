"""Scenes for the pixel tests, as Python text that runs both on the board
(with the firmware's displayio) and on the host (with the reference
renderer in its place). Each defines `root` and a list `steps` of functions
that change the scene; after each the display is refreshed and compared.

Display set-up texts build `display` on the board for the default board's
TFT (FourWire, CS D9, DC D7, reset D8) or OLED (I2C 0x3C), refreshed by
hand only.
"""

TFT_SETUP = r'''
import board, displayio, fourwire, busdisplay, tilepalettemapper
try:
    import vectorio
except ImportError:
    pass
try:
    import terminalio
except ImportError:
    pass
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D9, reset=board.D8, baudrate=24000000)
INIT = bytes([
    0x01, 0x80, 20,    # software reset, then 20 ms
    0x11, 0x80, 20,    # out of sleep
    0x3A, 0x01, 0x55,  # 16-bit pixels
    0x36, 0x01, 0x00,  # memory order as written
    0x29, 0x00,        # display on
])
display = busdisplay.BusDisplay(bus, INIT, width=320, height=240, auto_refresh=False)
'''

OLED_SETUP = r'''
import board, displayio, i2cdisplaybus, busdisplay
displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
INIT = bytes([
    0xAE, 0x00,        # display off
    0x20, 0x01, 0x00,  # horizontal addressing
    0xA8, 0x01, 0x3F,  # 64 rows
    0x8D, 0x01, 0x14,  # charge pump on
    0xAF, 0x00,        # display on
])
display = busdisplay.BusDisplay(bus, INIT, width=128, height=64, color_depth=1, grayscale=True,
                                pixels_in_byte_share_row=False, set_column_command=0x21,
                                set_row_command=0x22, data_as_commands=True, single_byte_bounds=True,
                                brightness_command=0x81, auto_refresh=False)
'''

# Bitmaps of every value width: palettes for 1 to 8 bits, colour
# converters in several input colour spaces for 16 bits; one palette entry
# transparent over a backdrop.
WIDTHS = r'''
root = displayio.Group()
backdrop = displayio.Bitmap(320, 240, 2)
back = displayio.Palette(2)
back[0] = 0x203040
root.append(displayio.TileGrid(backdrop, pixel_shader=back))
def pattern(bmp, count):
    for y in range(bmp.height):
        for x in range(bmp.width):
            bmp[x, y] = (x * 3 + y * 5 + (x * y >> 3)) % count
col = 0
for count in (2, 4, 16, 256):
    bmp = displayio.Bitmap(48, 40, count)
    pattern(bmp, count)
    pal = displayio.Palette(count)
    for i in range(count):
        pal[i] = (i * 0x3F1B7 + 0x102030) & 0xFFFFFF
    pal.make_transparent(1)
    root.append(displayio.TileGrid(bmp, pixel_shader=pal, x=4 + col * 52, y=4))
    col += 1
spaces = (displayio.Colorspace.RGB565, displayio.Colorspace.RGB565_SWAPPED, displayio.Colorspace.BGR555,
          displayio.Colorspace.L8, displayio.Colorspace.RGB555_SWAPPED)
for i, space in enumerate(spaces):
    bmp = displayio.Bitmap(56, 40, 65536)
    for y in range(40):
        for x in range(56):
            bmp[x, y] = (x * 1171 + y * 2897 + i * 40503) & 0xFFFF
    conv = displayio.ColorConverter(input_colorspace=space)
    root.append(displayio.TileGrid(bmp, pixel_shader=conv, x=4 + i * 62, y=60))
big = displayio.Bitmap(2, 2, 4)
big[0, 0], big[1, 0], big[0, 1], big[1, 1] = 0, 1, 2, 3
four = displayio.Palette(4)
for i, c in enumerate((0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF)):
    four[i] = c
rgb = displayio.ColorConverter()
direct = displayio.Bitmap(30, 30, 65536)
for y in range(30):
    for x in range(30):
        direct[x, y] = (x * 8) << 8 | (y * 8)
steps = []
def add_more():
    root.append(displayio.TileGrid(big, pixel_shader=four, x=200, y=120))
    root.append(displayio.TileGrid(direct, pixel_shader=displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565), x=240, y=120))
steps.append(add_more)
def recolour():
    four[2] = 0xFFFF00
    back[0] = 0x000000
steps.append(recolour)
'''

# Tile grids: four 8 x 8 tiles of a 16 x 16 bitmap, grids with every flip
# and transposition (grids 2 x 3 tiles, so transposition changes their
# footprint), then tile stores, flips and a move as steps.
TILES = r'''
root = displayio.Group()
sheet = displayio.Bitmap(16, 16, 8)
for y in range(16):
    for x in range(16):
        tile = (y // 8) * 2 + x // 8
        lx, ly = x % 8, y % 8
        v = [lx == 0 or ly == 0, lx + ly < 6, lx == ly or lx == 7, (lx * ly) % 5 < 2][tile]
        sheet[x, y] = tile + (4 if v else 0)
pal = displayio.Palette(8)
for i, c in enumerate((0x000000, 0xFF4000, 0x00C060, 0x4060FF, 0xE0E0E0, 0xFFA0A0, 0xA0FFA0, 0xA0A0FF)):
    pal[i] = c
grids = []
for n in range(8):
    g = displayio.TileGrid(sheet, pixel_shader=pal, width=2, height=3, tile_width=8, tile_height=8,
                           x=8 + (n % 4) * 76, y=8 + (n // 4) * 100)
    for i in range(6):
        g[i] = (i + n) % 4
    g.flip_x = bool(n & 1)
    g.flip_y = bool(n & 2)
    g.transpose_xy = bool(n & 4)
    grids.append(g)
    root.append(g)
steps = []
def store_tiles():
    grids[0][1, 2] = 3
    grids[5][0] = 0
    grids[6][1, 1] = 2
steps.append(store_tiles)
def flip_some():
    grids[1].flip_x = False
    grids[2].transpose_xy = True
steps.append(flip_some)
def move_one():
    grids[7].x = 150
    grids[7].y = 150
steps.append(move_one)
'''

# Nested groups with scales, offsets (one negative) and hidden members.
GROUPS = r'''
root = displayio.Group()
bmp = displayio.Bitmap(6, 4, 4)
for y in range(4):
    for x in range(6):
        bmp[x, y] = (x + 2 * y) % 4
pal = displayio.Palette(4)
for i, c in enumerate((0x101010, 0xFF0000, 0x00FF00, 0x0000FF)):
    pal[i] = c
pal.make_transparent(0)
outer = displayio.Group(scale=3, x=10, y=10)
inner = displayio.Group(scale=2, x=5, y=3)
hidden = displayio.Group(x=1, y=1)
outer.append(displayio.TileGrid(bmp, pixel_shader=pal))
outer.append(inner)
inner.append(displayio.TileGrid(bmp, pixel_shader=pal, x=1, y=0))
hidden.append(displayio.TileGrid(bmp, pixel_shader=pal))
hidden.hidden = True
inner.append(hidden)
edge = displayio.Group(scale=2, x=-5, y=200)
edge.append(displayio.TileGrid(bmp, pixel_shader=pal, width=3, height=1))
lone = displayio.TileGrid(bmp, pixel_shader=pal, x=280, y=10)
root.append(outer)
root.append(edge)
root.append(lone)
steps = []
def show_hidden():
    hidden.hidden = False
    lone.hidden = True
steps.append(show_hidden)
def regroup():
    inner.scale = 1
    outer.x = 40
    edge.hidden = True
steps.append(regroup)
def unhide():
    edge.hidden = False
    lone.hidden = False
steps.append(unhide)
'''

# For the OLED: a 1-bit scene; white, and a grey palette entry that the
# grayscale conversion puts on either side of the threshold.
OLED_SCENE = r'''
root = displayio.Group()
bmp = displayio.Bitmap(32, 16, 4)
for y in range(16):
    for x in range(32):
        bmp[x, y] = (x // 4 + y // 4) % 4
pal = displayio.Palette(4)
for i, c in enumerate((0x000000, 0xFFFFFF, 0x808080, 0x7F7F7F)):
    pal[i] = c
root.append(displayio.TileGrid(bmp, pixel_shader=pal, x=3, y=5))
big = displayio.Group(scale=2, x=60, y=20)
big.append(displayio.TileGrid(bmp, pixel_shader=pal))
root.append(big)
steps = []
def move():
    big.x = 70
    big.y = 10
steps.append(move)
'''

# A 32 x 32 sprite over a backdrop of four tile grids, moved one pixel at a
# time, then far across: the bytes each refresh pushes.
SPRITE = r'''
root = displayio.Group()
back_bmp = displayio.Bitmap(160, 120, 4)
for y in range(120):
    for x in range(160):
        back_bmp[x, y] = (x // 10 + y // 10) % 4
back_pal = displayio.Palette(4)
for i, c in enumerate((0x000040, 0x004000, 0x400000, 0x404040)):
    back_pal[i] = c
for n in range(4):
    root.append(displayio.TileGrid(back_bmp, pixel_shader=back_pal, x=(n % 2) * 160, y=(n // 2) * 120))
sprite_bmp = displayio.Bitmap(32, 32, 2)
for y in range(32):
    for x in range(32):
        sprite_bmp[x, y] = 1 if (x - 16) ** 2 + (y - 16) ** 2 < 200 else 0
sprite_pal = displayio.Palette(2)
sprite_pal[1] = 0xFFFF00
sprite_pal.make_transparent(0)
sprite = displayio.TileGrid(sprite_bmp, pixel_shader=sprite_pal, x=100, y=100)
root.append(sprite)
steps = []
def right():
    sprite.x += 1
def down():
    sprite.y += 1
def far():
    sprite.x = 250
    sprite.y = 10
steps.extend([right, right, down, far])
'''

# A tile palette mapper over a palette, and BMP files read from the drive
# (indexed 8-bit, 1-bit and 24-bit; files made by the test).
MAPPED_AND_FILES = r'''
root = displayio.Group()
sheet = displayio.Bitmap(16, 8, 4)
for y in range(8):
    for x in range(16):
        sheet[x, y] = (x // 2 + y // 2) % 4
pal = displayio.Palette(4)
for i, c in enumerate((0x000000, 0xFF0000, 0x00FF00, 0x0000FF)):
    pal[i] = c
mapper = tilepalettemapper.TilePaletteMapper(pal, 4)
grid = displayio.TileGrid(sheet, pixel_shader=mapper, width=3, height=2, tile_width=8, tile_height=8, x=10, y=10)
grid[0, 1] = 1
mapper[0] = [3, 2]
mapper[2, 1] = [1, 1, 1, 1]
root.append(grid)
x = 60
for name in ("indexed.bmp", "mono.bmp", "direct.bmp"):
    odb = displayio.OnDiskBitmap("/" + name)
    root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, x=x, y=10))
    x += odb.width + 8
steps = []
def remap():
    mapper[1] = [2, 3, 0, 1]
    mapper[0, 1] = [0, 0]
steps.append(remap)
'''


def bmp_files():
    """The BMP files MAPPED_AND_FILES reads: {name: bytes}, made with PIL."""
    import io
    from PIL import Image
    indexed = Image.new("P", (40, 30))
    indexed.putpalette([c for i in range(256) for c in ((i * 37) & 255, (i * 91) & 255, (255 - i) & 255)])
    indexed.putdata([(x * 7 + y * 13) % 256 for y in range(30) for x in range(40)])
    mono = Image.new("1", (37, 20))
    mono.putdata([255 if (x ^ y) & 4 else 0 for y in range(20) for x in range(37)])
    direct = Image.new("RGB", (33, 25))
    direct.putdata([((x * 8) & 255, (y * 10) & 255, (x * y) & 255) for y in range(25) for x in range(33)])
    files = {}
    for name, image in (("indexed.bmp", indexed), ("mono.bmp", mono), ("direct.bmp", direct)):
        out = io.BytesIO()
        image.save(out, "BMP")
        files[name] = out.getvalue()
    return files

# Vector shapes: circles, rectangles and polygons (convex, concave,
# self-crossing, one pixel, partly off screen) in scaled groups, over a
# tile grid; moves, a palette change and hiding as steps.
VECTORS = r'''
root = displayio.Group()
back = displayio.Bitmap(32, 24, 2)
for y in range(24):
    for x in range(32):
        back[x, y] = (x // 4 + y // 4) % 2
back_pal = displayio.Palette(2)
back_pal[0], back_pal[1] = 0x202020, 0x404060
root.append(displayio.TileGrid(back, pixel_shader=back_pal, width=10, height=10, tile_width=32, tile_height=24))
pal = displayio.Palette(6)
for i, c in enumerate((0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFFFFFF)):
    pal[i] = c
pal.make_transparent(0)
circle = vectorio.Circle(pixel_shader=pal, radius=20, x=40, y=40, color_index=1)
small = vectorio.Circle(pixel_shader=pal, radius=1, x=90, y=10, color_index=5)
rect = vectorio.Rectangle(pixel_shader=pal, width=50, height=30, x=70, y=30, color_index=2)
star = vectorio.Polygon(pixel_shader=pal, points=[(30, 0), (48, 57), (0, 21), (60, 21), (12, 57)], x=150, y=20,
                        color_index=3)
concave = vectorio.Polygon(pixel_shader=pal, points=[(0, 0), (40, 0), (40, 40), (20, 15), (0, 40)], x=230, y=30,
                           color_index=4)
dot = vectorio.Rectangle(pixel_shader=pal, width=1, height=1, x=5, y=230, color_index=5)
edge = vectorio.Circle(pixel_shader=pal, radius=15, x=315, y=230, color_index=2)
root.append(circle)
root.append(small)
root.append(rect)
root.append(star)
root.append(concave)
root.append(dot)
root.append(edge)
scaled = displayio.Group(scale=2, x=20, y=60)
scaled.append(vectorio.Rectangle(pixel_shader=pal, width=10, height=6, x=5, y=40, color_index=4))
scaled.append(vectorio.Polygon(pixel_shader=pal, points=[(0, 0), (12, 4), (3, 9)], x=30, y=35, color_index=5))
root.append(scaled)
steps = []
def move():
    circle.x = 41
    rect.location = (200, 150)
    scaled.x = 30
steps.append(move)
def recolour_and_hide():
    pal[2] = 0x00FFFF
    small.hidden = True
    star.points = [(0, 0), (30, 10), (10, 30)]
steps.append(recolour_and_hide)
'''

# Harder cases: grids partly off every edge, flipped and transposed grids in
# scaled groups, a one-tile bitmap shown in several cells whose pixels
# change, a palette change, a grid moved far, a layer removed (its area
# erased), a member replaced and a group hidden and shown again.
TRICKY = r'''
root = displayio.Group()
pal = displayio.Palette(8)
for i, c in enumerate((0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF)):
    pal[i] = c
art = displayio.Bitmap(12, 10, 8)
for y in range(10):
    for x in range(12):
        art[x, y] = (x * x + y * 3) % 7 + 1
corners = []
for i, (x, y) in enumerate(((-5, -4), (314, -3), (-6, 234), (313, 235), (150, -9), (-11, 100))):
    g = displayio.TileGrid(art, pixel_shader=pal, x=x, y=y)
    g.flip_x = bool(i & 1)
    corners.append(g)
    root.append(g)
tiny = displayio.Bitmap(4, 3, 8)
for y in range(3):
    for x in range(4):
        tiny[x, y] = x + y + 1
repeat = displayio.TileGrid(tiny, pixel_shader=pal, width=3, height=2, x=40, y=40)
root.append(repeat)
nest = displayio.Group(scale=3, x=100, y=60)
inner = displayio.Group(scale=2, x=-2, y=1)
t1 = displayio.TileGrid(art, pixel_shader=pal, x=3, y=0)
t1.transpose_xy = True
t1.flip_y = True
inner.append(t1)
nest.append(inner)
t2 = displayio.TileGrid(tiny, pixel_shader=pal, x=14, y=2)
t2.flip_x = True
t2.transpose_xy = True
nest.append(t2)
root.append(nest)
mover = displayio.TileGrid(art, pixel_shader=pal, x=20, y=180)
root.append(mover)
steps = []
def pixels_of_a_repeated_tile():
    tiny[1, 1] = 0
    tiny[3, 0] = 7
steps.append(pixels_of_a_repeated_tile)
def palette_and_far_move():
    pal[3] = 0x808080
    mover.x = 260
    mover.y = 20
steps.append(palette_and_far_move)
def remove_and_replace():
    root.remove(repeat)
    nest[1] = displayio.TileGrid(art, pixel_shader=pal, x=10, y=5)
steps.append(remove_and_replace)
def hide_then_move_hidden():
    inner.hidden = True
    t1.x = 0
steps.append(hide_then_move_hidden)
def show_again():
    inner.hidden = False
    nest.scale = 2
    nest.y = 70
steps.append(show_again)
'''

# A terminal of the built-in font on a 30 x 8 grid with a status bar: text
# that wraps and scrolls, controls, escape sequences and a status line.
TERMINAL = r'''
pal = displayio.Palette(2)
pal[0], pal[1] = 0x000020, 0xFFFFFF
grid = displayio.TileGrid(terminalio.FONT.bitmap, pixel_shader=pal, width=30, height=8, tile_width=6,
                          tile_height=12, x=4, y=16)
bar = displayio.TileGrid(terminalio.FONT.bitmap, pixel_shader=pal, width=30, height=1, tile_width=6,
                         tile_height=12, x=4, y=2)
term = terminalio.Terminal(grid, terminalio.FONT, status_bar=bar)
root = displayio.Group(scale=2)
root.append(grid)
root.append(bar)
steps = []
steps.append(lambda: term.write(b"Hello, terminal!\r\nline two\r\n\ttabbed"))
steps.append(lambda: term.write(b"\r\n" + b"".join(b"row %d wraps past thirty columns\r\n" % i for i in range(6))))
steps.append(lambda: term.write(b"\x1b]0;status: ok\x1b\\abc\x1b[2Dx\x1b[K"))
steps.append(lambda: term.write(b"\x1b[2J\x1b[4;10Hhere\x08\x08XY"))
'''
