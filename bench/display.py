#!/usr/bin/python3
"""The display refresh's figures on the simulated board: a full refresh of a
320x240 RGB565 scene of four tile grids (and a sprite above them), and a
32x32 sprite moving one pixel, in bytes pushed over the SPI bus (counted by
the board's SPI logger, whose chip select the display uses) and in host
instructions of the refresh (valgrind callgrind, collecting only inside the
refresh).

    bench/display.py [--build BUILD] [--moves N] [--no-callgrind]
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))

SCENE = """
import board, displayio, fourwire, busdisplay
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D7, chip_select=board.D6, reset=board.D8)
d = busdisplay.BusDisplay(bus, b'', width=320, height=240, auto_refresh=False)
tiles = displayio.Bitmap(64, 12, 16)
for i in range(64 * 12):
    tiles[i] = (i * 7 + i // 64) % 16
pal = displayio.Palette(16)
for i in range(16):
    pal[i] = (i * 0x111111) ^ 0x00A05F
root = displayio.Group()
for n in range(4):
    g = displayio.TileGrid(tiles, pixel_shader=pal, width=10, height=10, tile_width=16, tile_height=12,
                           x=(n % 2) * 160, y=(n // 2) * 120)
    for c in range(100):
        g[c] = (c + n) % 4
    root.append(g)
art = displayio.Bitmap(32, 32, 4)
for i in range(32 * 32):
    art[i] = (i // 32 + i % 32) % 4
spal = displayio.Palette(4)
spal[1] = 0xFF0000
spal[2] = 0x00FF00
spal[3] = 0xFFFFFF
spal.make_transparent(0)
sprite = displayio.TileGrid(art, pixel_shader=spal, x=100, y=100)
root.append(sprite)
d.root_group = root
"""


def logger_bytes(board):
    log = board.control(cmd="dump")["spi"]["logger"]["transactions"]
    return sum(len(t["mosi"]) // 2 for t in log)


def descendants(pid):
    """Every process below pid (a child may be forked by any of its threads)."""
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], stdout=subprocess.PIPE, text=True).stdout
    kids = [int(p) for p in out.split()]
    return kids + [d for k in kids for d in descendants(k)]


def run(build, moves, wrapper=None):
    """Bytes of the full refresh and of each sprite move; the callgrind
    output file when wrapped."""
    import board as sim
    sim.TARNWICK = os.path.abspath(os.path.join(build, "tarnwick"))
    sim._template_image()  # made by the plain program, before any wrapping
    out_dir = tempfile.mkdtemp(prefix="display-bench-")
    if wrapper:
        script = os.path.join(out_dir, "tarnwick")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec valgrind --tool=callgrind --trace-children=yes "
                    "--toggle-collect='common_hal_busdisplay_busdisplay_refresh*' "
                    "--callgrind-out-file=%s/cg.%%p %s \"$@\"\n" % (out_dir, sim.TARNWICK))
        os.chmod(script, 0o755)
        sim.TARNWICK = script
    with sim.Board() as b:
        b.start()
        b.repl()
        b.exec_py(SCENE, timeout=120)
        b.control(cmd="spi", name="logger", set="clear", value="")
        b.exec_py("d.refresh()", timeout=600)
        full = logger_bytes(b)
        b.control(cmd="spi", name="logger", set="clear", value="")
        b.exec_py("for i in range(%d):\n    sprite.x += 1\n    d.refresh()" % moves, timeout=600)
        move = logger_bytes(b) / max(moves, 1)
        if wrapper:
            # The firmware (the board process's child) is stopped by a
            # signal, so its counts are dumped now.
            kids = descendants(b.proc.pid)
            for pid in kids:
                subprocess.run(["callgrind_control", "-d", str(pid)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            # Under valgrind the board does not pass its stop on: end both.
            for pid in kids + [b.proc.pid]:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
    if wrapper:
        # Whatever of this run is still under valgrind (its command lines
        # name this run's folder) goes too.
        out = subprocess.run(["pgrep", "-f", out_dir], stdout=subprocess.PIPE, text=True).stdout
        for pid in out.split():
            try:
                os.kill(int(pid), 9)
            except ProcessLookupError:
                pass
    return full, move, out_dir


# The firmware's own display code, as against the simulated board's SPI and
# GPIO models that the same refresh drives.
DISPLAY_CODE = re.compile(r"(displayio|busdisplay|fourwire|tilepalettemapper|store_pixel|refresh_area)")


def instructions(out_dir):
    """Instructions counted inside the refresh, over every dump of the run:
    (all, those in the display code itself)."""
    total = ours = 0
    for path in glob.glob(os.path.join(out_dir, "cg.*")):
        text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", path],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        for line in text.splitlines():
            m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)", line)
            if not m:
                continue
            count = int(m.group(1).replace(",", ""))
            if "PROGRAM TOTALS" in m.group(2):
                total += count
            elif DISPLAY_CODE.search(m.group(2)):
                ours += count
    return total, ours


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--moves", type=int, default=10)
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    full, move, _ = run(args.build, args.moves)
    print("full refresh of 320x240 RGB565: %d bytes on the bus (%d of pixels)" % (full, 320 * 240 * 2))
    print("32x32 sprite moved one pixel: %.0f bytes on the bus (bounding box of the sprite: %d; target <= %d)"
          % (move, 32 * 32 * 2, 2 * 32 * 32 * 2))
    if args.no_callgrind:
        return 0
    _, _, only_full = run(args.build, 0, wrapper=True)
    _, _, with_moves = run(args.build, args.moves, wrapper=True)
    (a, a_ours), (b, b_ours) = instructions(only_full), instructions(with_moves)
    print("host instructions in the refresh: full refresh %d (display code %d, %.0f a pixel); "
          "sprite move %d (display code %d)" % (a, a_ours, a_ours / (320 * 240), (b - a) / args.moves,
                                                (b_ours - a_ours) / args.moves))
    print("(the rest is the simulated board's SPI and GPIO models that carry the bytes)")
    return 0


sys.exit(main())
