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
constexpr std::size_t scales = 6, channels = 3, kinds = 3; // SSIM, ringing, blurring
// Rows of a band: the unit of a thread's work, fixed so that the sums are
// the same whatever the number of threads.
constexpr std::size_t band_rows = 64;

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

// The sums of the rows [y0, y1) of one scale: each picture row, with the
// blur's reach above and below, to XYB, its five products blurred along the
// row into a ring of rows, then down the columns and into the maps.
void band_sums(Scale& s, std::size_t y0, std::size_t y1, Sums& out)
{
    const k::Kernels& run = k::chosen();
    const float* taps = k::blur_taps().data();
    const std::size_t w = s.w, stride = w + 2 * reach;
    // A ring slot: the 3 channels' 5 blurred-along rows, then both pictures'
    // XYB rows (3 channels each).
    const std::size_t slot = channels * 5 * w + 2 * channels * w;
    std::vector<float> ring(span_rows * slot), scratch(6 * w), padded(5 * stride), blurred(5 * w),
        map(kinds * w);
    const std::vector<float> zeros(w, 0.0f);
    const std::size_t first = y0 >= reach ? y0 - reach : 0;
    std::size_t filled = first;
    auto fill = [&](std::size_t y) {
        float* at = &ring[(y % span_rows) * slot];
        float* xyb = at + channels * 5 * w;
        const k::Rgb ra = s.row(false, y, run, {scratch.data(), scratch.data() + w, scratch.data() + 2 * w});
        const k::Rgb rb = s.row(true, y, run, {scratch.data() + 3 * w, scratch.data() + 4 * w, scratch.data() + 5 * w});
        run.xyb(ra.r, ra.g, ra.b, w, xyb, xyb + w, xyb + 2 * w);
        run.xyb(rb.r, rb.g, rb.b, w, xyb + 3 * w, xyb + 4 * w, xyb + 5 * w);
        for (std::size_t c = 0; c < channels; ++c) {
            run.products(xyb + c * w, xyb + (3 + c) * w, w, padded.data());
            for (std::size_t m = 0; m < 5; ++m)
                run.across(padded.data() + m * stride, w, taps, at + (c * 5 + m) * w);
        }
    };
    for (std::size_t y = y0; y < y1; ++y) {
        for (const std::size_t last = std::min(s.h, y + reach + 1); filled < last; ++filled)
            fill(filled);
        const float* at = &ring[(y % span_rows) * slot];
        const float* xyb = at + channels * 5 * w;
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t m = 0; m < 5; ++m) {
                const float* rows[span_rows];
                for (std::size_t i = 0; i < span_rows; ++i) {
                    const std::size_t yi = y + i; // the row y + i - reach, offset by reach
                    rows[i] = yi < reach || yi - reach >= s.h
                                  ? zeros.data()
                                  : &ring[((yi - reach) % span_rows) * slot + (c * 5 + m) * w];
                }
                run.down(rows, w, taps, blurred.data() + m * w);
            }
            run.maps(blurred.data(), xyb + c * w, xyb + (3 + c) * w, w, map.data(), map.data() + w,
                     map.data() + 2 * w);
            for (std::size_t kind = 0; kind < kinds; ++kind)
                run.norms(map.data() + kind * w, w, out[c][kind].data());
        }
    }
}

// The next scale's rows [oy0, oy1), 2 x 2 means in linear light.
void halve_rows(Scale& s, Scale& next, std::size_t oy0, std::size_t oy1)
{
    const k::Kernels& run = k::chosen();
    std::vector<float> scratch(6 * s.w);
    const k::Rgb above{scratch.data(), scratch.data() + s.w, scratch.data() + 2 * s.w};
    const k::Rgb below{scratch.data() + 3 * s.w, scratch.data() + 4 * s.w, scratch.data() + 5 * s.w};
    for (std::size_t oy = oy0; oy < oy1; ++oy)
        for (bool second : {false, true}) {
            const k::Rgb out = next.planes(second ? next.b : next.a, oy);
            const k::Rgb top = s.row(second, 2 * oy, run, above);
            const k::Rgb bottom = s.row(second, std::min(2 * oy + 1, s.h - 1), run, below);
            run.halve(top.r, bottom.r, s.w, out.r);
            run.halve(top.g, bottom.g, s.w, out.g);
            run.halve(top.b, bottom.b, s.w, out.b);
        }
}

// One scale's sums and, when `next` is given, the next scale, in one pool.
Sums scale_sums(Scale& s, Scale* next, unsigned threads)
{
    const std::size_t bands = (s.h + band_rows - 1) / band_rows;
    std::size_t next_bands = 0;
    if (next) {
        next->bytes_a = next->bytes_b = nullptr;
        next->w = (s.w + 1) / 2;
        next->h = (s.h + 1) / 2;
        next->a.resize(3 * next->w * next->h);
        next->b.resize(next->a.size());
        next_bands = (next->h + band_rows - 1) / band_rows;
    }
    std::vector<Sums> sums(bands);
    ssim_kernels::for_each_band(bands + next_bands, threads, [&](std::size_t i) {
        if (i < bands) {
            band_sums(s, i * band_rows, std::min(s.h, (i + 1) * band_rows), sums[i]);
            return;
        }
        const std::size_t oy0 = (i - bands) * band_rows;
        halve_rows(s, *next, oy0, std::min(next->h, oy0 + band_rows));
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
