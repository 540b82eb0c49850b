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

// Windows a strip (256 pixels): the rows of windows go strip by strip across
// the picture, so that the ring of a strip's moments and its sums down the
// window (190 KiB and 64 KiB) stay in a core's own cache, where a whole
// row's (1.5 MiB and 490 KiB at 2048 pixels) would not, for the 30 samples a
// strip shares with the next computed twice. Each window's sums and terms are
// the same operations whatever strip holds it: any width gives the same bits.
constexpr std::size_t strip_windows = 768;

// The rows of windows [y0, y1): a ring of the last 12 rows' moments, one pass
// down for two rows of windows and one across each, whose five sums
// `terms(y, sums, first, count)` then takes (into its accumulators, one a
// window and channel) for the windows [first, first + count) of the row y.
template <class Sample, class Terms>
void window_rows(const Planes<Sample>& p, std::size_t y0, std::size_t y1, const Terms& terms)
{
    constexpr std::size_t halo = 3 * (taps - 1); // the samples past a strip's last window
    const std::size_t n = 3 * p.w;
    const std::size_t windows = n - halo; // a row's windows, times the channels
    const std::size_t most = std::min(windows, strip_windows);
    std::vector<float> ring((taps + 1) * moments * (most + halo));
    std::vector<double> column(2 * moments * (most + halo)), sums(moments * most);
    const float* rows[taps + 1];
    for (std::size_t first = 0; first < windows; first += most) {
        const std::size_t count = std::min(most, windows - first), len = count + halo;
        const std::size_t block = moments * len;
        const auto products = [&](std::size_t y) {
            run::products(p.a + y * n + first, p.b + y * n + first, len, &ring[(y % (taps + 1)) * block]);
        };
        for (std::size_t y = y0; y < y0 + taps - 1; ++y)
            products(y);
        for (std::size_t y = y0; y < y1;) {
            const std::size_t step = std::min<std::size_t>(2, y1 - y);
            for (std::size_t k = taps - 1; k < taps - 1 + step; ++k)
                products(y + k);
            for (std::size_t k = 0; k < taps - 1 + step; ++k)
                rows[k] = &ring[((y + k) % (taps + 1)) * block];
            run::down(rows, step, block, gaussian().data(), column.data(), p.exact_pairs);
            for (std::size_t s = 0; s < step; ++s, ++y) {
                run::across(column.data() + s * block, len, count, gaussian().data(), sums.data());
                terms(y, sums.data(), first, count);
            }
        }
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
    window_rows(p, y0, y1, [&](std::size_t, const double* sums, std::size_t first, std::size_t count) {
        run::cs_terms(sums, count, acc_cs.data() + first, acc_ssim.data() + first);
    });
    add_by_channel(acc_cs, cs);
    add_by_channel(acc_ssim, ssim);
}

} // namespace

void ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& ssim)
{
    std::vector<double> acc(3 * (p.w - (taps - 1)), 0.0);
    window_rows(p, y0, y1, [&](std::size_t, const double* sums, std::size_t first, std::size_t count) {
        run::ssim_terms(sums, count, acc.data() + first);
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
    // The cs of the rows before `split` (of all of them when it is not inside
    // [y0, y1)) in one accumulator, from it on in another: each the sums
    // cs_sums gives those rows alone.
    const bool splits = split > y0 && split < y1;
    const std::size_t count = 3 * (p.w - (taps - 1));
    std::vector<double> acc_before(count, 0.0), acc_after(count, 0.0), acc_ssim(count, 0.0);
    window_rows(p, y0, y1, [&](std::size_t y, const double* sums, std::size_t first, std::size_t n) {
        double* acc_cs = (splits && y >= split ? acc_after : acc_before).data();
        run::cs_and_ssim_terms(sums, n, acc_cs + first, acc_ssim.data() + first);
    });
    add_by_channel(acc_before, cs_before);
    if (splits)
        add_by_channel(acc_after, cs_after);
    add_by_channel(acc_ssim, ssim);
}

void cs_sums(const Planes<float>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim)
{
    cs_sums_of(p, y0, y1, cs, ssim);
}

} // namespace tarvelon::lab::ssim_kernels
