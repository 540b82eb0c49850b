"""MS-SSIM of two 24-bit BMP files, in numpy, following the common PyTorch
implementation (pytorch_msssim's ms_ssim) step by step, in float64:

    /usr/bin/python3 tests/lab/msssim_reference.py A.bmp B.bmp

prints the MS-SSIM (the mean over the channels) and each channel's (R G B),
or "none" when the smaller side is 160 or less. The lab's tests compare its
own MS-SSIM with this one (tests/lab/msssim_test.cpp).
"""
import struct
import sys

import numpy as np

WEIGHTS = np.array([0.0448, 0.2856, 0.3001, 0.2363, 0.1333])
WIN_SIZE, WIN_SIGMA, K1, K2, DATA_RANGE = 11, 1.5, 0.01, 0.03, 255.0


def read_bmp(path):
    """(channels, height, width) float64, top row first, R G B."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert data[:2] == b"BM" and bits == 24, path
    stride = (3 * width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    pixels = rows[:, :3 * width].reshape(abs(height), width, 3)[:, :, ::-1]  # B G R to R G B
    if height > 0:  # bottom-up
        pixels = pixels[::-1]
    return pixels.transpose(2, 0, 1).astype(np.float64)


def fspecial_gauss_1d(size, sigma):
    coords = np.arange(size, dtype=np.float64) - size // 2
    g = np.exp(-(coords ** 2) / (2 * sigma ** 2))
    return g / g.sum()


def gaussian_filter(x, win):
    """Separable, 'valid' (no padding): along the height, then the width."""
    out = x
    for axis in (1, 2):
        n = out.shape[axis] - win.size + 1
        out = sum(win[k] * np.take(out, np.arange(k, k + n), axis=axis) for k in range(win.size))
    return out


def ssim(x, y, win):
    """Per channel: the mean SSIM and the mean contrast-structure term."""
    c1, c2 = (K1 * DATA_RANGE) ** 2, (K2 * DATA_RANGE) ** 2
    mu1, mu2 = gaussian_filter(x, win), gaussian_filter(y, win)
    mu1_sq, mu2_sq, mu1_mu2 = mu1 ** 2, mu2 ** 2, mu1 * mu2
    sigma1_sq = gaussian_filter(x * x, win) - mu1_sq
    sigma2_sq = gaussian_filter(y * y, win) - mu2_sq
    sigma12 = gaussian_filter(x * y, win) - mu1_mu2
    cs_map = (2 * sigma12 + c2) / (sigma1_sq + sigma2_sq + c2)
    ssim_map = ((2 * mu1_mu2 + c1) / (mu1_sq + mu2_sq + c1)) * cs_map
    return ssim_map.reshape(x.shape[0], -1).mean(-1), cs_map.reshape(x.shape[0], -1).mean(-1)


def avg_pool(x, padding):
    """avg_pool2d(kernel 2, stride 2, padding, count_include_pad=True)."""
    ph, pw = padding
    padded = np.pad(x, ((0, 0), (ph, ph), (pw, pw)))
    h = (x.shape[1] + 2 * ph - 2) // 2 + 1
    w = (x.shape[2] + 2 * pw - 2) // 2 + 1
    padded = padded[:, :2 * h, :2 * w]
    return padded.reshape(x.shape[0], h, 2, w, 2).mean(axis=(2, 4))


def ms_ssim(x, y):
    if min(x.shape[1:]) <= (WIN_SIZE - 1) * 2 ** 4:
        return None
    win = fspecial_gauss_1d(WIN_SIZE, WIN_SIGMA)
    mcs = []
    for i in range(WEIGHTS.size):
        ssim_per_channel, cs = ssim(x, y, win)
        if i < WEIGHTS.size - 1:
            mcs.append(np.maximum(cs, 0))
            padding = [s % 2 for s in x.shape[1:]]
            x, y = avg_pool(x, padding), avg_pool(y, padding)
    ssim_per_channel = np.maximum(ssim_per_channel, 0)
    stacked = np.stack(mcs + [ssim_per_channel], axis=0)
    return np.prod(stacked ** WEIGHTS.reshape(-1, 1), axis=0)


def main():
    a, b = read_bmp(sys.argv[1]), read_bmp(sys.argv[2])
    per_channel = ms_ssim(a, b)
    if per_channel is None:
        print("none")
    else:
        print(repr(float(per_channel.mean())), *(repr(float(v)) for v in per_channel))


main()
