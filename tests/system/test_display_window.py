"""--display-window under a virtual X server: a screenshot of the live
window (ImageMagick's import) shows the same pictures as the panels' PNGs,
each scaled up where the harness says the window put it; without a display
the simulator says so and runs on.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402
import display_check  # noqa: E402
import display_raw  # noqa: E402
import display_reference as ref  # noqa: E402

from PIL import Image  # noqa: E402


def start_xvfb():
    """A virtual X server on a free display: (process, ":N")."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x600x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + sim.DEADLINE
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            proc.kill()
            raise AssertionError("Xvfb gave no display number")
        piece = os.read(read, 16)
        if not piece:
            raise AssertionError("Xvfb ended")
        number += piece
    os.close(read)
    return proc, ":" + number.decode().strip()


def window_origin(display):
    """The window's top-left corner on the screen, or None while it is not there."""
    env = dict(os.environ, DISPLAY=display)
    out = subprocess.run(["xwininfo", "-name", "Tarnwick panels"], env=env, capture_output=True, text=True).stdout
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", out)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", out)
    return (int(x.group(1)), int(y.group(1))) if x and y else None


def screenshot(display, path):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["import", "-window", "root", path], env=env, check=True, capture_output=True)
    with Image.open(path) as image:
        return image.convert("RGB")


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "import", "xwininfo")),
                     "needs Xvfb, ImageMagick's import and xwininfo (tools/setup-deps)")
class DisplayWindow(unittest.TestCase):
    def test_window_shows_the_pngs_pictures(self):
        xvfb, display = start_xvfb()
        try:
            with sim.Board(args=("--display-window",), env={"DISPLAY": display}) as b:
                b.repl()
                self.assertIn("tft drawn", b.exec_py(display_raw.TFT_PROGRAM))
                self.assertIn("oled drawn", b.exec_py(display_raw.OLED_PROGRAM))
                wanted = {name: display_check.panel_image(b, name) for name in ("tft", "oled")}
                deadline = time.monotonic() + sim.DEADLINE
                shot_path = os.path.join(b.folder, "screen.png")
                while True:
                    problems = []
                    origin = window_origin(display)
                    if origin is None:
                        problems.append("no window yet")
                    else:
                        screen = screenshot(display, shot_path)
                        for name, want in wanted.items():
                            place = b.control(cmd="display", name=name).get("window")
                            if place is None:
                                problems.append("%s not placed yet" % name)
                                continue
                            s = place["scale"]
                            left, top = origin[0] + place["x"], origin[1] + place["y"]
                            shown = screen.crop((left, top, left + want.width * s, top + want.height * s))
                            # Every screen pixel of a panel pixel's square has its colour.
                            if shown.resize(want.size, Image.NEAREST).resize(shown.size, Image.NEAREST).tobytes() \
                                    != shown.tobytes():
                                problems.append("%s: the scaled squares are not uniform" % name)
                                continue
                            seen = shown.resize(want.size, Image.NEAREST)
                            if ref.difference(seen, want)[0]:
                                problems.append((name, seen, want))
                    if not problems:
                        break
                    if time.monotonic() > deadline:
                        # Only now are the pictures kept: earlier looks may precede the first draw.
                        self.fail("; ".join(p if isinstance(p, str) else
                                            display_check.differences(p[1], p[2], "window-" + p[0])
                                            for p in problems))
                    time.sleep(0.05)
                self.assertGreaterEqual(wanted["tft"].width * 2, 640)
        finally:
            xvfb.kill()
            xvfb.wait()

    def test_without_a_display_it_says_so_and_runs_on(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["SDL_VIDEODRIVER"] = "x11"
        b = sim.Board(args=("--display-window",))
        b.env = env
        try:
            b.start()
            b.repl()
            self.assertEqual(b.py_value("1 + 1"), 2)
            got = b""
            deadline = time.monotonic() + sim.DEADLINE
            while b"no display for --display-window" not in got:
                ready, _, _ = select.select([b.proc.stderr], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    self.fail("nothing said about the missing display: %r" % got)
                got += os.read(b.proc.stderr.fileno(), 4096)
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
