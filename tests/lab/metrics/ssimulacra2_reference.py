"""SSIMULACRA 2.1 step by step in numpy, float64, written apart from the lab's
C++ (src/lab/metrics/ssimulacra2/) from the same published steps
(docs/lab.md): linear light, XYB made positive, up to six scales of 2 x 2
means in linear light (a scale is made while the one before it is 8 pixels a
side or more), the blur as its nine taps with zeros outside the picture, the
SSIM and edge maps, their 1- and 4-norms, the 108 weights taken in order over
the scales there are, and the score.

    /usr/bin/python3 tests/lab/metrics/ssimulacra2_reference.py A.bmp B.bmp

prints the score, or "none" when a side is under 8 pixels.
tests/lab/metrics/ssimulacra2_test.cpp holds the lab's to it.
"""
import sys

import numpy as np
from scipy.ndimage import correlate1d
from skimage.io import imread

WEIGHTS = [float(w) for w in """
0.0 0.0007376606707406586 0.0 0.0 0.0007793481682867309 0.0
0.0 0.0004371155730107379 0.0 1.1041726426657346 0.00066284834129271 0.00015231632783718752
0.0 0.0016406437456599754 0.0 1.8422455520539298 11.441172603757666 0.0
0.0007989109436015163 0.000176816438078653 0.0 1.8787594979546387 10.94906990605142 0.0
0.0007289346991508072 0.9677937080626833 0.0 0.00014003424285435884 0.9981766977854967 0.00031949755934435053
0.0004550992113792063 0.0 0.0 0.0013648766163243398 0.0 0.0
0.0 0.0 0.0 7.466890328078848 0.0 17.445833984131262
0.0006235601634041466 0.0 0.0 6.683678146179332 0.00037724407979611296 1.027889937768264
225.20515300849274 0.0 0.0 19.213238186143016 0.0011401524586618361 0.001237755635509985
176.39317598450694 0.0 0.0 24.43300999870476 0.28520802612117757 0.0004485436923833408
0.0 0.0 0.0 34.77906344483772 44.835625328877896 0.0
0.0 0.0 0.0 0.0 0.0 0.0
0.0 0.0008680556573291698 0.0 0.0 0.0 0.0
0.0 0.0005313191874358747 0.0 0.00016533814161379112 0.0 0.0
0.0 0.0 0.0 0.0004179171803251336 0.0017290828234722833 0.0
0.0020827005846636437 0.0 0.0 8.826982764996862 23.19243343998926 0.0
95.1080498811086 0.9863978034400682 0.9834382792465353 0.0012286405048278493 171.2667255897307 0.9807858872435379
0.0 0.0 0.0 0.0005130064588990679 0.0 0.00010854057858411537
""".split()]
MIX = np.array([[0.30, 0.622, 0.078], [0.23, 0.692, 0.078],
                [0.24342268924547819, 0.20476744424496821, 0.55180986650955360]])
BIAS = 0.0037930732552754493


def taps(sigma=1.5):
    """The recursive Gaussian's impulse response over |m| <= 4."""
    n = round(3.2795 * sigma + 0.2546)
    om = np.array([1, 3, 5]) * np.pi / (2 * n)
    p = np.array([1, -1, 1]) / np.tan(om / 2)
    r = np.array([1, -1, 1]) * p * p / np.sin(om)
    rho = np.exp(-0.5 * sigma * sigma * om * om) / n
    d13, d35, d51 = p[0] * r[1] - r[0] * p[1], p[1] * r[2] - r[1] * p[2], p[2] * r[0] - r[2] * p[0]
    z15, z35 = d35 / d13, d51 / d13
    beta = np.linalg.solve([p, r, [z15, z35, 1]], [1, n * n - sigma * sigma, z15 * rho[0] + z35 * rho[1] + rho[2]])
    m = np.arange(-4, 5)
    return sum(beta[k] * np.cos(om[k] * m) for k in range(3))


TAPS = taps()


def blur(x):
    return correlate1d(correlate1d(x, TAPS, axis=1, mode='constant'), TAPS, axis=0, mode='constant')


def linear(v):
    v = v / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def xyb(rgb):
    m = np.cbrt(np.maximum(np.einsum('ij,hwj->hwi', MIX, rgb) + BIAS, 0)) - np.cbrt(BIAS)
    x, y = (m[..., 0] - m[..., 1]) / 2, (m[..., 0] + m[..., 1]) / 2
    return [14 * x + 0.42, y + 0.01, (m[..., 2] - y) + 0.55]


def halve(rgb):
    h, w, _ = rgb.shape
    p = np.pad(rgb, ((0, h % 2), (0, w % 2), (0, 0)), mode='edge')
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2]) / 4


def score(a, b):
    la, lb = linear(a.astype(np.float64)), linear(b.astype(np.float64))
    if min(la.shape[:2]) < 8:
        return None
    norms = []  # per scale, per channel: the (mean, 4-norm) of each map
    for s in range(6):
        if min(la.shape[:2]) < 8:  # the scale before this one
            break
        if s:
            la, lb = halve(la), halve(lb)
        per_channel = []
        for r, d in zip(xyb(la), xyb(lb)):
            m1, m2 = blur(r), blur(d)
            s11, s22, s12 = blur(r * r) - m1 * m1, blur(d * d) - m2 * m2, blur(r * d) - m1 * m2
            ssim = np.maximum(1 - (1 - (m1 - m2) ** 2) * (2 * s12 + 0.0009) / (s11 + s22 + 0.0009), 0)
            e = (1 + abs(d - m2)) / (1 + abs(r - m1)) - 1
            maps = [ssim, np.maximum(e, 0), np.maximum(-e, 0)]
            per_channel.append([(np.mean(v), np.mean(v ** 4) ** 0.25) for v in maps])
        norms.append(per_channel)
    # The weights in their order over the scales there are.
    total, at = 0.0, 0
    for c in range(3):
        for per_channel in norms:
            for k, (mean, norm4) in enumerate(per_channel[c]):
                total += WEIGHTS[at + k] * mean + WEIGHTS[at + 3 + k] * norm4
            at += 6
    v = total * 0.9562382616834844
    v = 2.326765642916932 * v - 0.020884521182843837 * v * v + 6.248496625763138e-05 * v ** 3
    return 100 - 10 * v ** 0.6276336467831387 if v > 0 else 100.0


def main():
    a, b = (imread(p)[..., :3] for p in sys.argv[1:3])
    s = score(a, b)
    print("none" if s is None else repr(s))


if __name__ == "__main__":
    main()
