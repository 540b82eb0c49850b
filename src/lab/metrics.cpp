#include "lab/metrics.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvelon::lab {
namespace {

constexpr int taps = 2 * ssim_radius + 1;

std::array<double, taps> gaussian()
{
    std::array<double, taps> g{};
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double d = i - ssim_radius;
        g[static_cast<std::size_t>(i)] = std::exp(-d * d / (2 * ssim_sigma * ssim_sigma));
        sum += g[static_cast<std::size_t>(i)];
    }
    for (auto& v : g)
        v /= sum;
    return g;
}

} // namespace

double psnr(double mse)
{
    if (mse == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::optional<double> ssim_channel(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b, std::uint32_t w,
                                   std::uint32_t h, int channel)
{
    if (w < taps || h < taps)
        return std::nullopt;
    const std::size_t ow = w - (taps - 1); // window positions a row
    const std::size_t oh = h - (taps - 1);
    const auto g = gaussian();

    // The window is separable: filter the five moments along rows (valid part
    // only), then along columns.
    constexpr int moments = 5; // x, y, x^2, y^2, xy
    std::vector<double> across(moments * ow * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < ow; ++x) {
            double m[moments] = {};
            for (int k = 0; k < taps; ++k) {
                const std::size_t i = ((y * w) + x + static_cast<std::size_t>(k)) * 3 +
                                      static_cast<std::size_t>(channel);
                const double p = a[i], q = b[i], wt = g[static_cast<std::size_t>(k)];
                m[0] += wt * p;
                m[1] += wt * q;
                m[2] += wt * p * p;
                m[3] += wt * q * q;
                m[4] += wt * p * q;
            }
            for (int j = 0; j < moments; ++j)
                across[(static_cast<std::size_t>(j) * h + y) * ow + x] = m[j];
        }
    }

    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (std::size_t y = 0; y < oh; ++y) {
        for (std::size_t x = 0; x < ow; ++x) {
            double m[moments] = {};
            for (int k = 0; k < taps; ++k)
                for (int j = 0; j < moments; ++j)
                    m[j] += g[static_cast<std::size_t>(k)] *
                            across[(static_cast<std::size_t>(j) * h + y +
                                    static_cast<std::size_t>(k)) * ow + x];
            const double mx = m[0], my = m[1];
            const double vx = m[2] - mx * mx, vy = m[3] - my * my, cxy = m[4] - mx * my;
            total += ((2 * mx * my + c1) * (2 * cxy + c2)) /
                     ((mx * mx + my * my + c1) * (vx + vy + c2));
        }
    }
    return total / static_cast<double>(ow * oh);
}

Metrics measure(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                std::uint32_t w, std::uint32_t h)
{
    Metrics m;
    std::array<double, 3> sq{};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        sq[i % 3] += static_cast<double>(d) * d;
        if (d > m.max_error)
            m.max_error = d;
    }
    const double pixels = static_cast<double>(w) * h;
    for (int c = 0; c < 3; ++c)
        m.channel_mse[static_cast<std::size_t>(c)] = sq[static_cast<std::size_t>(c)] / pixels;
    m.mse = (sq[0] + sq[1] + sq[2]) / (3 * pixels);

    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        const auto s = ssim_channel(a, b, w, h, c);
        if (!s)
            return m;
        sum += *s;
    }
    m.ssim = sum / 3;
    return m;
}

} // namespace tarvelon::lab
