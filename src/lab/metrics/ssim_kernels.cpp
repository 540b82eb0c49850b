#include "lab/metrics/ssim_kernels.hpp"

#include "lab/metrics/ssim_rows.hpp"

#include <cmath>

namespace tarvelon::lab::ssim_kernels {
namespace {

namespace run = ssim_rows;
using ssim_rows::moments;

std::array<double, taps> make_gaussian()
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

const std::array<double, taps>& gaussian()
{
    static const auto g = make_gaussian();
    return g;
}

// The rows of windows [y0, y1): a ring of the last 11 rows' moments, one pass
// down and one across a row of windows, whose five sums `terms` then takes
// (into its accumulators, one a window and channel).
template <class Sample, class Terms>
void window_rows(const Planes<Sample>& p, std::size_t y0, std::size_t y1, const Terms& terms)
{
    const std::size_t n = 3 * p.w, block = moments * n;
    const std::size_t count = 3 * (p.w - (taps - 1)); // windows a row, times the channels
    std::vector<float> ring(taps * block);
    std::vector<double> column(block), sums(moments * count);
    const float* rows[taps];
    for (std::size_t y = y0; y < y0 + taps - 1; ++y)
        run::products(p.a + y * n, p.b + y * n, n, &ring[(y % taps) * block]);
    for (std::size_t y = y0; y < y1; ++y) {
        const std::size_t last = y + taps - 1;
        run::products(p.a + last * n, p.b + last * n, n, &ring[(last % taps) * block]);
        for (std::size_t k = 0; k < taps; ++k)
            rows[k] = &ring[((y + k) % taps) * block];
        run::down(rows, block, gaussian().data(), column.data());
        run::across(column.data(), n, count, gaussian().data(), sums.data());
        terms(sums.data(), count);
    }
}

void add_by_channel(const std::vector<double>& acc, ChannelSums& out)
{
    for (std::size_t i = 0; i < acc.size(); ++i)
        out[i % 3] += acc[i];
}

template <class Sample>
void cs_sums_of(const Planes<Sample>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
                ChannelSums& ssim)
{
    std::vector<double> acc_cs(3 * (p.w - (taps - 1)), 0.0), acc_ssim(acc_cs.size(), 0.0);
    window_rows(p, y0, y1, [&](const double* sums, std::size_t count) {
        run::cs_terms(sums, count, acc_cs.data(), acc_ssim.data());
    });
    add_by_channel(acc_cs, cs);
    add_by_channel(acc_ssim, ssim);
}

} // namespace

void ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& ssim)
{
    std::vector<double> acc(3 * (p.w - (taps - 1)), 0.0);
    window_rows(p, y0, y1, [&](const double* sums, std::size_t count) {
        run::ssim_terms(sums, count, acc.data());
    });
    add_by_channel(acc, ssim);
}

void cs_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim)
{
    cs_sums_of(p, y0, y1, cs, ssim);
}

void cs_and_ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t split,
                      std::size_t y1, ChannelSums& cs_before, ChannelSums& cs_after,
                      ChannelSums& ssim)
{
    std::vector<double> acc_cs(3 * (p.w - (taps - 1)), 0.0), unused(acc_cs.size(), 0.0),
        acc_ssim(acc_cs.size(), 0.0);
    std::size_t y = y0;
    window_rows(p, y0, y1, [&](const double* sums, std::size_t count) {
        if (y++ == split && split > y0) { // the cs of [y0, split) as cs_sums alone adds them
            add_by_channel(acc_cs, cs_before);
            std::fill(acc_cs.begin(), acc_cs.end(), 0.0);
        }
        run::cs_terms(sums, count, acc_cs.data(), unused.data());
        run::ssim_terms(sums, count, acc_ssim.data());
    });
    add_by_channel(acc_cs, split > y0 && split < y1 ? cs_after : cs_before);
    add_by_channel(acc_ssim, ssim);
}

void cs_sums(const Planes<float>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim)
{
    cs_sums_of(p, y0, y1, cs, ssim);
}

} // namespace tarvelon::lab::ssim_kernels
