#include "lab/metrics/colour/ciede2000.hpp"
#include "lab/metrics/colour/ciede2000_rows.hpp"
#include "lab/metrics/colour/srgb.hpp"
#include "lab/metrics/ssim_kernels.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace tarvelon::lab {
namespace {

constexpr double pi = std::numbers::pi;
constexpr std::size_t ciede_band_rows = 32; // fixed: the sums do not depend on the threads

// CIELAB's f(t): the cube root above (6/29)^3, its tangent line below.
double lab_f(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

// x^7 by multiplications: std::pow costs more than the rest of a pixel.
double seventh(double x)
{
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

double radians(double degrees)
{
    return degrees * pi / 180.0;
}

// The hue angle in [0, 2 pi); 0 for a neutral colour.
double hue(double a, double b)
{
    const double h = std::atan2(b, a);
    return h < 0 ? h + 2 * pi : h;
}

} // namespace

Lab srgb_to_lab(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const auto& t = srgb_linear_table<double>();
    const double lr = t[r], lg = t[g], lb = t[b];
    // sRGB's primaries to XYZ, each divided by the D65 white's.
    const double x = (0.412453 * lr + 0.357580 * lg + 0.180423 * lb) / 0.95047;
    const double y = 0.212671 * lr + 0.715160 * lg + 0.072169 * lb;
    const double z = (0.019334 * lr + 0.119193 * lg + 0.950227 * lb) / 1.08883;
    const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e2000(const Lab& x, const Lab& y)
{
    constexpr double p7 = 6103515625.0; // 25^7
    // a stretched by the mean chroma, so that neutral greys stay neutral.
    const double c_mean = 0.5 * (std::hypot(x.a, x.b) + std::hypot(y.a, y.b));
    const double c7 = seventh(c_mean);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + p7)));
    const double a1 = x.a * (1 + g), a2 = y.a * (1 + g);
    const double c1 = std::hypot(a1, x.b), c2 = std::hypot(a2, y.b);
    const double h1 = hue(a1, x.b), h2 = hue(a2, y.b);

    const double l_mean = 0.5 * (x.l + y.l), l50 = (l_mean - 50) * (l_mean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double l_term = (y.l - x.l) / sl;

    const double cp_mean = 0.5 * (c1 + c2);
    const double c_term = (c2 - c1) / (1 + 0.045 * cp_mean);

    const double cc = c1 * c2, h_diff = h2 - h1, h_sum = h1 + h2;
    double dh = h_diff;
    if (h_diff > pi)
        dh -= 2 * pi;
    else if (h_diff < -pi)
        dh += 2 * pi;
    if (cc == 0)
        dh = 0;
    const double dh_big = 2 * std::sqrt(cc) * std::sin(dh / 2);
    // The mean hue, taken the short way round the circle.
    double h_mean = h_sum;
    if (cc != 0 && std::abs(h_diff) > pi)
        h_mean += h_sum < 2 * pi ? 2 * pi : -2 * pi;
    h_mean = cc == 0 ? h_mean : 0.5 * h_mean;
    const double t = 1 - 0.17 * std::cos(h_mean - radians(30)) + 0.24 * std::cos(2 * h_mean) +
                     0.32 * std::cos(3 * h_mean + radians(6)) - 0.20 * std::cos(4 * h_mean - radians(63));
    const double h_term = dh_big / (1 + 0.015 * cp_mean * t);

    // The rotation of the blue region's ellipses.
    const double cp7 = seventh(cp_mean);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + p7));
    const double hue_off = (h_mean * 180 / pi - 275) / 25;
    const double theta = radians(30) * std::exp(-hue_off * hue_off);
    const double r_term = -std::sin(2 * theta) * rc * c_term * h_term;

    const double e2 = l_term * l_term + c_term * c_term + h_term * h_term + r_term;
    return std::sqrt(std::max(e2, 0.0));
}

double ciede2000(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t w,
                 std::uint32_t h, unsigned threads)
{
    const std::size_t n = 3 * std::size_t{w};
    const double* linear = srgb_linear_table<double>().data();
    const std::size_t bands = (std::size_t{h} + ciede_band_rows - 1) / ciede_band_rows;
    std::vector<double> sums(bands);
    ssim_kernels::for_each_band(bands, threads, [&](std::size_t i) {
        double s = 0;
        for (std::size_t y = i * ciede_band_rows; y < std::min<std::size_t>(h, (i + 1) * ciede_band_rows); ++y)
            s += ciede2000_rows::sum_delta_e(a.data() + y * n, b.data() + y * n, w, linear);
        sums[i] = s;
    });
    double total = 0;
    for (const double s : sums) // in band order, whoever computed them
        total += s;
    return total / (static_cast<double>(w) * static_cast<double>(h));
}

} // namespace tarvelon::lab
