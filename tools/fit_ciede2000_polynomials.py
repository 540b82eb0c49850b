#!/usr/bin/python3
"""The polynomials of src/lab/metrics/colour/ciede2000_rows.cpp, fitted again.

Each is a relative least-squares fit on Chebyshev nodes of its reduced range,
the target computed from its series in long double (no cancellation), then
checked in double against numpy's long double functions. Each is as short as
keeps its worst error some 1e-13 or less: the kernel's Delta E stays within
1e-9 of the scalar formula's, where every multiplication saved is time
saved (the kernel waits on its multipliers). Run it with Debian's
python3 and numpy; it prints each fit's coefficients, lowest power first, and
its worst error.
"""
import numpy as np

L = np.longdouble
fact = [L(1)]
for i in range(1, 90):
    fact.append(fact[-1] * i)


def series(x, term, n=40):
    return sum(term(k, x) for k in range(n))


def fit(f, lo, hi, degree, nodes=4000):
    k = np.arange(nodes)
    x = (np.cos((2 * k + 1) * np.pi / (2 * nodes)) * (hi - lo) / 2 + (hi + lo) / 2).astype(L)
    y = f(x)
    v = np.vander(x, degree + 1, increasing=True)
    w = 1 / np.abs(y)
    c = np.zeros(degree + 1, dtype=L)
    for _ in range(4):  # the fit, then its residual's fits, in double
        r = (y - v @ c) * w
        dc, *_ = np.linalg.lstsq((v * w[:, None]).astype(np.float64), r.astype(np.float64), rcond=None)
        c = c + dc.astype(L)
    return [float(v) for v in c]


def horner(c, x):
    s = np.zeros_like(x) + c[-1]
    for v in reversed(c[:-1]):
        s = s * x + v
    return s


t8 = float(np.tan(L(np.pi) / 8))
pi4 = float(L(np.pi) / 4)
ln2 = float(np.log(L(2)))
fits = {
    # atan(r) = r + r z P(z), z = r^2, |r| <= tan(pi/8)
    'atan': fit(lambda z: series(z, lambda k, z: (-1) ** (k + 1) * z ** k / L(2 * k + 3), 80), 0, t8 * t8 * 1.0001, 7),
    # sin(r) = r + r z S(z), cos(r) = 1 - z/2 + z^2 C(z), |r| <= pi/4
    'sin': fit(lambda z: series(z, lambda k, z: (-1) ** (k + 1) * z ** k / fact[2 * k + 3]), 0, pi4 * pi4 * 1.01, 5),
    'cos': fit(lambda z: series(z, lambda k, z: (-1) ** k * z ** k / fact[2 * k + 4]), 0, pi4 * pi4 * 1.01, 4),
    # e^r = 1 + r + r^2 E(r), |r| <= ln 2 / 2
    'exp': fit(lambda r: series(r, lambda k, r: r ** k / fact[k + 2]), -ln2 / 2 * 1.01, ln2 / 2 * 1.01, 7),
    # u^(-1/3) on [1/8, 1], the start of Newton's steps
    'inverse cube root': fit(lambda u: u ** (L(-1) / 3), 0.125, 1.0005, 9),
}
for name, c in fits.items():
    print(name + ':', ', '.join(repr(v) for v in c))

r = np.linspace(-t8, t8, 200001)
print('atan, worst absolute error', np.max(np.abs(r + r * r * r * horner(fits['atan'], r * r) - np.arctan(r.astype(L)))))
r = np.linspace(-pi4, pi4, 200001)
print('sin, worst absolute error', np.max(np.abs(r + r ** 3 * horner(fits['sin'], r * r) - np.sin(r.astype(L)))))
print('cos, worst absolute error',
      np.max(np.abs(1 - r * r / 2 + r ** 4 * horner(fits['cos'], r * r) - np.cos(r.astype(L)))))
r = np.linspace(-ln2 / 2, ln2 / 2, 200001)
print('exp, worst relative error', np.max(np.abs((1 + r + r * r * horner(fits['exp'], r)) / np.exp(r.astype(L)) - 1)))
u = np.linspace(0.125, 1.0005, 200001)
print('inverse cube root, worst relative error',
      np.max(np.abs(horner(fits['inverse cube root'], u) * np.cbrt(u.astype(L)) - 1)))
r = horner(fits['inverse cube root'], u)
for _ in range(2):  # the kernel's two Newton steps
    r = r + r * (1 / 3) * (1 - u * (r * r * r))
print('cube root after two Newton steps, worst relative error', np.max(np.abs(u * r * r / np.cbrt(u.astype(L)) - 1)))
