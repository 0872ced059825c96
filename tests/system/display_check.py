"""Pixel comparison for the display tests: a panel's picture fetched through
the board harness, compared pixel for pixel with what it must show; on a
difference the three pictures (got, want, difference) are kept under
$TARNWICK_BUILD/display-test-output/ and named in the failure.
"""

import os

from PIL import Image

import board as sim
import display_reference as ref

OUTPUT = os.path.join(os.path.abspath(sim.BUILD), "display-test-output")


def panel_image(b, name, label="shot"):
    """The panel's picture now, as the model writes it into its PNG."""
    path = os.path.join(b.folder, "%s-%s.png" % (name, label))
    b.control(cmd="display", name=name, png=path)
    with Image.open(path) as image:
        return image.convert("RGB")


def differences(got, want, label):
    """None when equal, else a message naming the pictures kept."""
    count, diff = ref.difference(got, want)
    if count == 0:
        return None
    os.makedirs(OUTPUT, exist_ok=True)
    stem = os.path.join(OUTPUT, label)
    got.save(stem + "-got.png")
    want.save(stem + "-want.png")
    if diff is not None:
        diff.save(stem + "-diff.png")
    return "%s: %d pixels differ; see %s-{got,want,diff}.png" % (label, count, stem)
