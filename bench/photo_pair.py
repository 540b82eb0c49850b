"""Writes a SIDE x SIDE photograph and a JPEG-coded copy of it, as BMP and PNG.

    /usr/bin/python3 bench/photo_pair.py SIDE FOLDER

The photograph is a mosaic of scikit-image's sample photographs (Debian's
python3-skimage) at their own resolution, no resampling: strips of crops
side by side until the picture is full. The copy is the mosaic coded as JPEG
at quality 40 by Pillow and decoded again: the kind of distortion the lab
measures. Both are written as a.bmp, b.bmp, a.png and b.png.
"""
import io
import os
import sys

import numpy as np
import skimage
import skimage.io
from PIL import Image

PHOTOS = ["astronaut.png", "coffee.png", "chelsea.png", "motorcycle_left.png", "rocket.jpg",
          "hubble_deep_field.jpg", "retina.jpg", "ihc.png", "motorcycle_right.png"]


def mosaic(side):
    photos = [skimage.io.imread(os.path.join(skimage.data_dir, n))[..., :3] for n in PHOTOS]
    out = np.zeros((side, side, 3), np.uint8)
    y, start = 0, 0
    while y < side:
        # The strip is as tall as the shortest photograph that fills it.
        height = min(side - y, min(p.shape[0] for p in photos))
        x, k = 0, start
        while x < side:
            p = photos[k % len(photos)]
            top = (p.shape[0] - height) // 2
            width = min(p.shape[1], side - x)
            out[y:y + height, x:x + width] = p[top:top + height, :width]
            x, k = x + width, k + 1
        y, start = y + height, start + 2
    return out


def main():
    side, folder = int(sys.argv[1]), sys.argv[2]
    a = mosaic(side)
    buf = io.BytesIO()
    Image.fromarray(a).save(buf, format="JPEG", quality=40)
    b = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB"))
    for name, pixels in (("a", a), ("b", b)):
        for ext in ("bmp", "png"):
            Image.fromarray(pixels).save(os.path.join(folder, name + "." + ext))


main()
