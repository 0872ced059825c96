# terminalio.Terminal with the built-in font: text, controls, the cursor
# and clear sequences, scrolling by the grid's top-left row, and the title
# in the status bar. The expected
# output is what the independent model in _model/ (written from the
# terminal's stated rules, decoding each write whole with look-ahead, where
# the firmware decodes byte by byte) prints when CPython runs this script:
#   cd tests/py/gfx && /usr/bin/python3 terminal_text.py > terminal_text.py.exp
# The model reads a sequence split between writes as text; the firmware
# must give the same cells and cursor written byte by byte as in one piece,
# which the script checks for itself.
import sys

# CPython runs the model; the firmware has the modules built in.
MODEL = sys.implementation.name == "cpython"
if MODEL:
    sys.path.insert(0, "_model")
import displayio
import terminalio

font = terminalio.FONT
palette = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(font.bitmap, pixel_shader=palette, width=w, height=h, tile_width=6, tile_height=12)


def picture(term, scroll, status):
    lines = ["%d %d" % (term.cursor_x, term.cursor_y)]
    for y in range(scroll.height):
        lines.append("|" + "".join(chr(scroll[x, y] + 32) for x in range(scroll.width)) + "|")
    lines.append("[" + "".join(chr(status[x, 0] + 32) for x in range(status.width)) + "]")
    return "\n".join(lines)


cases = [
    ("A CR LF B", [b"A\r\nB"]),
    ("clear and home", [b"some text\r\nmore", b"\x1b[2J", b"x"]),
    ("cursor left", [b"abc\x1b[5D", b"Z", b"\x1b[2DY"]),
    ("cursor to", [b"\x1b[3;7H*", b"\x1b[1;1H+", b"\x1b[9;99H#", b"\x1b[0;0H@"]),
    ("clear to end of line", [b"0123456789\r\n", b"abcdef\x1b[3D\x1b[K!"]),
    ("title", [b"\x1b]0;hello\x1b\\", b"body", b"\x1b]0;a longer title than fits\x1b\\", b"\x1b]2;other\x1b\\"]),
    ("tab and missing glyphs", [b"\tT", "é€".encode(), b"\x7f\x01\x07E"]),
    ("backspace", [b"\b\bab\bc"]),
    ("wrapping and scrolling", [b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 2, b"\r\nnext\r\n\r\nlast"]),
    ("refused sequences", [b"\x1b[?25l", b"\x1b]7x", b"\x1bQ", b"\x1b[7mR\x1b[1;2;3;4H"]),
]
for name, writes in cases:
    pictures = []
    for split in (False,) if MODEL else (False, True):
        scroll, status = grid(10, 4), grid(8, 1)
        term = terminalio.Terminal(scroll, font, status_bar=status)
        counts = []
        for data in writes:
            if split:
                for i in range(len(data)):
                    term.write(data[i:i + 1])
            else:
                counts.append(term.write(data))
        pictures.append(picture(term, scroll, status))
        if not split:
            print("--", name, counts)
            print(pictures[0])
    if len(pictures) == 2 and pictures[1] != pictures[0]:
        print("byte by byte differs:\n" + pictures[1])

try:
    terminalio.Terminal(grid(1, 1), font)
except ValueError:
    print("ValueError")
try:
    terminalio.Terminal(grid(2, 1), palette)
except TypeError:
    print("TypeError")
