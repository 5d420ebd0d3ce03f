#!/usr/bin/python3
"""Writes samples/photo_vga.raw: a 640x480 VGA mosaic made from a public-domain
photograph that scikit-image ships (python3-skimage), so the converter can be
shown on something other than a chart. Usage: tools/make_photo_mosaic.py [OUT]

The photograph is cropped to 4:3, scaled to 640x480 and softened a little, as a
lens would, so that no detail is finer than the mosaic can carry. Each display
value v becomes the level (v / 255)^1.7 of full scale, the inverse of the luma
gamma the pipeline applies, and then the raw code whose expanded level lies
nearest. Each site keeps the colour the mosaic layout gives it: red at even row
and column, blue at odd row and column, green elsewhere.
"""

import pathlib
import re
import sys

import numpy as np
import skimage.data
import skimage.filters
import skimage.transform

ROOT = pathlib.Path(__file__).resolve().parent.parent
WIDTH, HEIGHT = 640, 480
GAMMA = 1.7
# The crop of the 512x512 photograph, left, top, width (4:3). Under the
# converter's grey-world balance a crop whose colours average nearly to grey
# looks natural; this one holds the face, the shuttle model and the helmet.
CROP = (128, 0, 384)
SOFTEN = 0.6  # standard deviation of the softening, in output pixels


def expand_table():
    text = (ROOT / "vga" / "expand_raw.h").read_text()
    body = re.search(r"vga_expand_table\s*=\s*\{([^}]*)\}", text).group(1)
    table = np.array([int(v) for v in body.replace(",", " ").split()], dtype=np.int64)
    assert table.size == 256 and np.all(np.diff(table) >= 0)
    return table


def nearest_codes(levels, table):
    """The code whose table level lies nearest to each level (lower code on a tie)."""
    above = np.clip(np.searchsorted(table, levels, side="left"), 1, 255)
    below = above - 1
    # searchsorted finds the first code at or above the level; among equal
    # levels keep the lowest code, as a scan from code 0 would.
    take_below = (levels - table[below]) <= (table[above] - levels)
    codes = np.where(take_below, below, above)
    return np.searchsorted(table, table[codes], side="left").astype(np.uint8)


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "samples" / "photo_vga.raw"
    photo = skimage.data.astronaut()[..., :3]
    left, top, width = CROP
    crop = photo[top:top + width * 3 // 4, left:left + width].astype(np.float64) / 255.0
    scene = skimage.transform.resize(crop, (HEIGHT, WIDTH, 3), order=3, mode="edge", anti_aliasing=False)
    scene = skimage.filters.gaussian(scene, sigma=SOFTEN, channel_axis=-1, mode="nearest")
    scene = np.clip(scene, 0.0, 1.0)

    table = expand_table()
    levels = np.rint(table[-1] * scene**GAMMA).astype(np.int64)
    codes = nearest_codes(levels, table)

    mosaic = np.empty((HEIGHT, WIDTH), dtype=np.uint8)
    mosaic[0::2, 0::2] = codes[0::2, 0::2, 0]  # red
    mosaic[0::2, 1::2] = codes[0::2, 1::2, 1]  # green on red rows
    mosaic[1::2, 0::2] = codes[1::2, 0::2, 1]  # green on blue rows
    mosaic[1::2, 1::2] = codes[1::2, 1::2, 2]  # blue
    out.write_bytes(mosaic.tobytes())


if __name__ == "__main__":
    main()
