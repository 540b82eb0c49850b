#include "lab/metrics/ssimulacra2/ssimulacra2.hpp"
#include "lab/metrics/ssim_kernels.hpp"
#include "lab/metrics/ssimulacra2/kernels.hpp"

#include <array>
#include <cmath>
#include <vector>

namespace tarvelon::lab {
namespace {

namespace k = ssimulacra2_kernels;
constexpr std::size_t reach = k::reach, span_rows = 2 * reach + 1;
// A channel's blurred-along rows: the span of two rows blurred down at once.
constexpr std::size_t ring_rows = span_rows + 1;
constexpr std::size_t scales = 6, channels = 3, kinds = 3; // SSIM, ringing, blurring
// Rows of a band, whose sums are kept apart and added in band order: fixed,
// so that the sums are the same whatever the number of threads.
constexpr std::size_t band_rows = 64;
// Rows one channel blurs before the next takes its turn: a few, so that the
// XYB rows they read stay in cache too.
constexpr std::size_t block_rows = 8;

// The weights of the 108 norms, in the order channel (X, Y, B), scale,
// norm (mean, then 4-norm), map (SSIM, ringing, blurring).
constexpr std::array<double, channels * scales * 2 * kinds> weights{
    0.0, 0.0007376606707406586, 0.0, 0.0, 0.0007793481682867309, 0.0,
    0.0, 0.0004371155730107379, 0.0, 1.1041726426657346, 0.00066284834129271, 0.00015231632783718752,
    0.0, 0.0016406437456599754, 0.0, 1.8422455520539298, 11.441172603757666, 0.0,
    0.0007989109436015163, 0.000176816438078653, 0.0, 1.8787594979546387, 10.94906990605142, 0.0,
    0.0007289346991508072, 0.9677937080626833, 0.0, 0.00014003424285435884, 0.9981766977854967, 0.00031949755934435053,
    0.0004550992113792063, 0.0, 0.0, 0.0013648766163243398, 0.0, 0.0,
    0.0, 0.0, 0.0, 7.466890328078848, 0.0, 17.445833984131262,
    0.0006235601634041466, 0.0, 0.0, 6.683678146179332, 0.00037724407979611296, 1.027889937768264,
    225.20515300849274, 0.0, 0.0, 19.213238186143016, 0.0011401524586618361, 0.001237755635509985,
    176.39317598450694, 0.0, 0.0, 24.43300999870476, 0.28520802612117757, 0.0004485436923833408,
    0.0, 0.0, 0.0, 34.77906344483772, 44.835625328877896, 0.0,
    0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
    0.0, 0.0008680556573291698, 0.0, 0.0, 0.0, 0.0,
    0.0, 0.0005313191874358747, 0.0, 0.00016533814161379112, 0.0, 0.0,
    0.0, 0.0, 0.0, 0.0004179171803251336, 0.0017290828234722833, 0.0,
    0.0020827005846636437, 0.0, 0.0, 8.826982764996862, 23.19243343998926, 0.0,
    95.1080498811086, 0.9863978034400682, 0.9834382792465353, 0.0012286405048278493, 171.2667255897307, 0.9807858872435379,
    0.0, 0.0, 0.0, 0.0005130064588990679, 0.0, 0.00010854057858411537,
};

// Per channel and map, the sum and the sum of fourth powers over the pixels.
using Sums = std::array<std::array<std::array<double, 2>, kinds>, channels>;

// One scale of both pictures in linear light, top row first. Scales 0 and 1
// come from the 8-bit rows (fw x fh pixels), the second halved as its rows
// are needed, so that a row never holds a float copy of the whole picture;
// the others are stored, three planes each (red, green, blue).
struct Scale {
    std::size_t w = 0, h = 0;
    const std::uint8_t *bytes_a = nullptr, *bytes_b = nullptr;
    std::size_t fw = 0, fh = 0;
    bool halved = false;
    std::vector<float> a, b;

    k::Rgb planes(std::vector<float>& v, std::size_t y) const
    {
        float* p = v.data() + y * w;
        return {p, p + w * h, p + 2 * w * h};
    }
    // Picture row y of one picture: in `scratch` (3 w floats) or stored.
    k::Rgb row(bool second, std::size_t y, const k::Kernels& run, k::Rgb scratch)
    {
        if (!bytes_a)
            return planes(second ? b : a, y);
        const std::uint8_t* bytes = second ? bytes_b : bytes_a;
        auto at = [&](std::size_t full_y) { return bytes + (fh - 1 - full_y) * 3 * fw; };
        if (halved)
            run.halve_bgr(at(2 * y), at(std::min(2 * y + 1, fh - 1)), fw, scratch);
        else
            run.linear(at(y), fw, scratch);
        return scratch;
    }
};

// The sums of the bands of rows [y0, y1) of one scale (y0 a band's first
// row), one Sums a band in `out`, and the next scale's rows whose first
// source row is among them. Each picture row, with the blur's reach above
// and below, goes to XYB once; then one channel at a time takes a block of
// rows: its five products blurred along the row into its ring of rows, then
// down the columns, two rows at a time, and into the maps. One channel's ring
// fits the core's cache where all three did not, and each output row's
// arithmetic and each band's order of sums are those of a row at a time.
void unit_sums(Scale& s, Scale* next, std::size_t y0, std::size_t y1, Sums* out)
{
    const k::Kernels& run = k::chosen();
    const float* taps = k::blur_taps().data();
    // XYB rows, both pictures' 3 channels each, every plane with the blur's
    // reach of zeros on either side: a block's, the reach below it that its
    // blurs read, and the reach above it that the first block's rings start
    // from.
    constexpr std::size_t xyb_slots = block_rows + 2 * reach;
    const std::size_t w = s.w, plane = w + 2 * reach, xyb_slot = 2 * channels * plane, along_slot = 5 * w;
    std::vector<float> xyb(xyb_slots * xyb_slot), along(channels * ring_rows * along_slot), linear(2 * 6 * w),
        blurred(2 * 5 * w), map(kinds * w);
    // XYB plane p of row y.
    auto xyb_row = [&](std::size_t y, std::size_t p) {
        return &xyb[(y % xyb_slots) * xyb_slot + p * plane + reach];
    };
    const std::vector<float> zeros(w, 0.0f);
    const std::size_t first = y0 >= reach ? y0 - reach : 0;
    std::size_t xyb_filled = first;
    std::array<std::size_t, channels> along_filled;
    along_filled.fill(first);
    // The two pictures' rows of the last even row, which the odd row after
    // it halves with.
    std::array<k::Rgb, 2> upper{};

    auto fill_xyb = [&](std::size_t y) {
        float* in = linear.data() + (y % 2) * 6 * w;
        const std::array<k::Rgb, 2> rows{s.row(false, y, run, {in, in + w, in + 2 * w}),
                                         s.row(true, y, run, {in + 3 * w, in + 4 * w, in + 5 * w})};
        for (std::size_t p = 0; p < 2; ++p)
            run.xyb(rows[p].r, rows[p].g, rows[p].b, w, xyb_row(y, 3 * p), xyb_row(y, 3 * p + 1),
                    xyb_row(y, 3 * p + 2));
        if (!next || y < y0 || y >= y1)
            return;
        if (y % 2 == 0)
            upper = rows;
        if (y % 2 == 0 && y + 1 < s.h)
            return;
        // The 2 x 2 means, the last row repeated at an odd height.
        for (std::size_t p = 0; p < 2; ++p) {
            const k::Rgb o = next->planes(p ? next->b : next->a, y / 2);
            run.halve(upper[p].r, rows[p].r, w, o.r);
            run.halve(upper[p].g, rows[p].g, w, o.g);
            run.halve(upper[p].b, rows[p].b, w, o.b);
        }
    };
    auto fill_along = [&](std::size_t c, std::size_t y) {
        run.along(xyb_row(y, c), xyb_row(y, 3 + c), w, taps, &along[(c * ring_rows + y % ring_rows) * along_slot]);
    };
    for (std::size_t block = y0; block < y1; block += block_rows) {
        const std::size_t end = std::min(y1, block + block_rows);
        for (; xyb_filled < std::min(s.h, end + reach); ++xyb_filled)
            fill_xyb(xyb_filled);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t y = block; y < end; y += 2) {
                // Two rows at a time, one at an odd height's end.
                const std::size_t count = std::min<std::size_t>(2, end - y);
                for (const std::size_t last = std::min(s.h, y + count + reach); along_filled[c] < last;
                     ++along_filled[c])
                    fill_along(c, along_filled[c]);
                for (std::size_t m = 0; m < 5; ++m) {
                    const float* rows[ring_rows];
                    for (std::size_t i = 0; i < span_rows + count - 1; ++i) {
                        const std::size_t yi = y + i; // the row y + i - reach, offset by reach
                        rows[i] = yi < reach || yi - reach >= s.h
                                      ? zeros.data()
                                      : &along[(c * ring_rows + (yi - reach) % ring_rows) * along_slot + m * w];
                    }
                    if (count == 2)
                        run.down_pair(rows, w, taps, blurred.data() + m * w, blurred.data() + (5 + m) * w);
                    else
                        run.down(rows, w, taps, blurred.data() + m * w);
                }
                for (std::size_t row = 0; row < count; ++row) {
                    run.maps(blurred.data() + row * 5 * w, xyb_row(y + row, c), xyb_row(y + row, 3 + c), w,
                             map.data(), map.data() + w, map.data() + 2 * w);
                    Sums& band = out[(y + row - y0) / band_rows];
                    for (std::size_t kind = 0; kind < kinds; ++kind)
                        run.norms(map.data() + kind * w, w, band[c][kind].data());
                }
            }
    }
}

// One scale's sums and, when `next` is given, the next scale, in one pool:
// each thread a run of whole bands, so that a row's blur reaches past its
// run's ends only, and each band's sums are the same whoever computes them.
Sums scale_sums(Scale& s, Scale* next, unsigned threads)
{
    if (next) {
        next->bytes_a = next->bytes_b = nullptr;
        next->w = (s.w + 1) / 2;
        next->h = (s.h + 1) / 2;
        next->a.resize(3 * next->w * next->h);
        next->b.resize(next->a.size());
    }
    const std::size_t bands = (s.h + band_rows - 1) / band_rows;
    const std::size_t run_bands = (bands + std::max(threads, 1u) - 1) / std::max(threads, 1u);
    std::vector<Sums> sums(bands);
    ssim_kernels::for_each_band((bands + run_bands - 1) / run_bands, threads, [&](std::size_t i) {
        const std::size_t y0 = i * run_bands * band_rows;
        unit_sums(s, next, y0, std::min(s.h, y0 + run_bands * band_rows), &sums[i * run_bands]);
    });
    Sums total{};
    for (const Sums& band : sums) // in band order, whoever computed them
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t m = 0; m < kinds; ++m)
                for (std::size_t n = 0; n < 2; ++n)
                    total[c][m][n] += band[c][m][n];
    return total;
}

double score(double weighted)
{
    double v = weighted * 0.9562382616834844;
    v = 2.326765642916932 * v - 0.020884521182843837 * v * v + 6.248496625763138e-05 * v * v * v;
    return v > 0 ? 100.0 - 10.0 * std::pow(v, 0.6276336467831387) : 100.0;
}

// How many scales a w x h picture has: a scale is made while the one before
// it is 8 pixels a side or more, so the last may be smaller (4 x 4 from 8 x 8).
std::size_t scale_count(std::size_t w, std::size_t h)
{
    std::size_t n = 0;
    for (; n < scales && std::min(w, h) >= ssimulacra2_side_min; ++n)
        if (n > 0) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    return n;
}

} // namespace

std::optional<double> ssimulacra2(std::span<const std::uint8_t> reference,
                                  std::span<const std::uint8_t> distorted, std::uint32_t w,
                                  std::uint32_t h, unsigned threads)
{
    if (std::min(w, h) < ssimulacra2_side_min)
        return std::nullopt;
    Scale current{w, h, reference.data(), distorted.data(), w, h, false, {}, {}}, next;
    // The weights are taken in order over the scales there are, so a picture
    // with fewer scales than six weighs its Y and B norms by the weights
    // listed for the earlier channels' later scales.
    const std::size_t count = scale_count(w, h);
    double weighted = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const bool more = s + 1 < count;
        // Scale 1 is read from the bytes; the ones after it are stored.
        const Sums sums = scale_sums(current, more && s > 0 ? &next : nullptr, threads);
        const double pixels = static_cast<double>(current.w) * static_cast<double>(current.h);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t m = 0; m < kinds; ++m) {
                const double mean = sums[c][m][0] / pixels;
                const double norm4 = std::sqrt(std::sqrt(sums[c][m][1] / pixels));
                const std::size_t at = (c * count + s) * 2 * kinds;
                weighted += weights[at + m] * std::abs(mean) + weights[at + kinds + m] * std::abs(norm4);
            }
        if (!more)
            break;
        if (s == 0) {
            current.w = (w + 1) / 2;
            current.h = (h + 1) / 2;
            current.halved = true;
        } else {
            std::swap(current, next);
        }
    }
    return score(weighted);
}

std::string ssimulacra2_none_reason(std::uint32_t w, std::uint32_t h)
{
    if (std::min(w, h) >= ssimulacra2_side_min)
        return {};
    return "SSIMULACRA 2 needs 8 x 8 pixels or more; the picture is " + std::to_string(w) + " x " +
           std::to_string(h);
}

} // namespace tarvelon::lab
