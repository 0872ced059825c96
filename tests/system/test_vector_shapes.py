#!/usr/bin/python3
"""Vector shapes drawn by a display: circles, rectangles and polygons in
groups (one scaled), overlapping, partly off the display, one with a
transparent colour, rendered by BusDisplay.fill_row on the board and
compared pixel for pixel with the coverage the independent model of the
shapes' rules (tests/py/gfx/_model/vectorio.py) gives, with each shape's
origin moved by its group's transform (shapes are never enlarged)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "py", "gfx", "_model"))
from board import Board  # noqa: E402
import vectorio as model  # noqa: E402

WIDTH, HEIGHT = 48, 32
# (letter, kind, arguments, group) with groups given as (x, y, scale).
GROUPS = {"plain": (0, 0, 1), "scaled": (4, 2, 2)}
SHAPES = [
    ("r", "Rectangle", {"width": 20, "height": 9, "x": 3, "y": 4}, "plain"),
    ("c", "Circle", {"radius": 7, "x": 30, "y": 12}, "plain"),
    ("p", "Polygon", {"points": [(0, 0), (12, 3), (5, 10), (9, 2)], "x": 2, "y": 6}, "scaled"),
    ("s", "Polygon", {"points": [(6, 0), (9, 11), (0, 4), (12, 4), (3, 11)], "x": 14, "y": 9}, "scaled"),
    ("e", "Circle", {"radius": 9, "x": 46, "y": 30}, "plain"),           # off the right and bottom edges
    ("t", "Rectangle", {"width": 10, "height": 10, "x": 18, "y": 0}, "plain"),  # a transparent colour
    ("f", "Polygon", {"points": [(-32768, 31), (32767, 31), (0, 32767)], "x": 0, "y": 0}, "plain"),
]
COLOURS = {"r": 0xFF0000, "c": 0x00FF00, "p": 0x0000FF, "s": 0xFFFF00, "e": 0x00FFFF, "t": 0x123456,
           "f": 0xFF00FF}


def rgb565_swapped(c):
    v = ((c >> 19) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F)
    return ((v & 0xFF) << 8) | (v >> 8)


def expected_picture():
    """The top-most covering shape's letter at each pixel ('.' for none)."""
    palette = type("Palette", (), {})()
    rows = []
    for Y in range(HEIGHT):
        row = ""
        for X in range(WIDTH):
            letter = "."
            for name, kind, args, group in reversed(SHAPES):
                if name == "t":
                    continue  # transparent: never drawn
                gx, gy, scale = GROUPS[group]
                shape = getattr(model, kind)(pixel_shader=palette, **dict(args, x=0, y=0))
                # Shapes keep their size; the group moves their origin.
                origin_x, origin_y = gx + scale * args["x"], gy + scale * args["y"]
                if shape._pixel(model._i16(X - origin_x), model._i16(Y - origin_y)):
                    letter = name
                    break
            row += letter
        rows.append(row)
    return rows


SETUP = """
import board, displayio, fourwire, busdisplay, vectorio
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D9, reset=board.D8)
display = busdisplay.BusDisplay(bus, b"", width=%d, height=%d, auto_refresh=False)
palette = displayio.Palette(%d)
names = %r
for i, n in enumerate(names):
    palette[i] = %r[n]
palette.make_transparent(names.index("t"))
root = displayio.Group()
groups = {}
for key, (gx, gy, scale) in %r.items():
    groups[key] = displayio.Group(x=gx, y=gy, scale=scale)
    root.append(groups[key])
for name, kind, args, group in %r:
    shape = getattr(vectorio, kind)(pixel_shader=palette, color_index=names.index(name), **args)
    groups[group].append(shape)
display.root_group = root
colours = {}
for i, n in enumerate(names):
    c = palette[i]
    v = ((c >> 19) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F)
    colours[((v & 0xFF) << 8) | (v >> 8)] = n
row = bytearray(%d * 2)
"""

DUMP = """
for y in range(%d):
    for i in range(len(row)):
        row[i] = 0
    display.fill_row(y, row)
    print("#" + "".join(colours.get(row[2 * x] | row[2 * x + 1] << 8, ".") for x in range(%d)))
"""


class VectorShapesOnADisplay(unittest.TestCase):
    def test_rendered_pixels_equal_the_model(self):
        names = sorted(COLOURS)
        setup = SETUP % (WIDTH, HEIGHT, len(names), names, COLOURS, GROUPS, SHAPES, WIDTH)
        with Board(files={"code.py": ""}) as board:
            board.repl()
            board.exec_py(setup)
            out = board.exec_py(DUMP % (HEIGHT, WIDTH))
        picture = [line[1:] for line in out.split("\n") if line.startswith("#")]
        expected = expected_picture()
        self.assertEqual(picture, expected, "\n" + "\n".join(a + "   " + b for a, b in zip(picture, expected)))
        # Every shape shows somewhere, the transparent one nowhere.
        text = "".join(picture)
        for name in COLOURS:
            self.assertEqual(name in text, name != "t", name)


if __name__ == "__main__":
    unittest.main()
