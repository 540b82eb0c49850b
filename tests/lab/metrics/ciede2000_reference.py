"""The mean CIEDE2000 that scikit-image gives for a few photographs and their
JPEG and WebP forms, which tests/lab/metrics/colour_metrics_test.cpp holds the
lab's to (ciede2000_reference.txt beside this file). Made once, with Debian 12's
python3-skimage 0.19, libjpeg-turbo-progs 2.1.5, webp 1.2.4 and ImageMagick 6.9.11:

    /usr/bin/python3 tests/lab/metrics/ciede2000_reference.py > tests/lab/metrics/ciede2000_reference.txt

Each line: the photograph, how it was distorted, the mean of
deltaE_ciede2000(rgb2lab(original), rgb2lab(distorted)).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from skimage.color import deltaE_ciede2000, rgb2lab
from skimage.io import imread

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = {
    "chelsea": os.path.join(HERE, "..", "..", "..", "samples", "chelsea.bmp"),
    "astronaut": "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
    "coffee": "/usr/lib/python3/dist-packages/skimage/data/coffee.png",
}
CASES = [("chelsea", "jpeg 30"), ("chelsea", "webp 50"), ("astronaut", "jpeg 50"), ("coffee", "jpeg 10")]


def distort(photo, how, tmp):
    """The same steps as the C++ test: a PNG of the photograph, then the tool."""
    png, out = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.ppm")
    subprocess.run(["convert-im6.q16", photo, png], check=True)
    kind, q = how.split()
    if kind == "jpeg":
        jpg = os.path.join(tmp, "out.jpg")
        subprocess.run(["convert-im6.q16", png, os.path.join(tmp, "in.ppm")], check=True)
        subprocess.run(["cjpeg", "-quality", q, "-outfile", jpg, os.path.join(tmp, "in.ppm")], check=True)
        subprocess.run(["djpeg", "-outfile", out, jpg], check=True)
    else:
        webp = os.path.join(tmp, "out.webp")
        subprocess.run(["cwebp", "-quiet", "-q", q, png, "-o", webp], check=True)
        subprocess.run(["dwebp", "-quiet", webp, "-ppm", "-o", out], check=True)
    return imread(png)[..., :3], imread(out)[..., :3]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, how in CASES:
            a, b = distort(PHOTOS[name], how, tmp)
            value = np.mean(deltaE_ciede2000(rgb2lab(a), rgb2lab(b)))
            sys.stdout.write(f"{name}\t{how}\t{value!r}\n")


if __name__ == "__main__":
    main()
