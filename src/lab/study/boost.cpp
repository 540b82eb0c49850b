/*
 * Cuts study pictures to size and makes the enlarged, exaggerated pair of the boosted view.
 * boosted_reference() doubles the middle half of the source crop; boosted_test() does so after
 * amplify() has doubled the test's difference from the source. Both take the window from the
 * source crop and share one zoom filter, so the two line up, which needs a test crop of the same
 * size.
 */
#include "lab/study/boost.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarvelon::lab::study {

Window centred(std::uint32_t width, std::uint32_t height, std::uint32_t crop_w, std::uint32_t crop_h)
{
    // Rounded down to even. A width of 101 with a crop of 64 starts at 18; a crop of 200 gives 100
    // from 0, and a width of 1 gives an empty window.
    const std::uint32_t w = std::min(crop_w, width) & ~1u, h = std::min(crop_h, height) & ~1u;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

codecs::RgbImage crop(const codecs::RgbImage& image, const Window& w)
{
    codecs::RgbImage out{w.width, w.height, std::vector<std::uint8_t>(std::size_t{3} * w.width * w.height)};
    for (std::uint32_t y = 0; y < w.height; ++y)
        std::copy_n(image.rgb.begin() + static_cast<std::ptrdiff_t>((std::size_t{y + w.y} * image.width + w.x) * 3),
                    std::size_t{3} * w.width, out.rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w.width * 3));
    return out;
}

codecs::RgbImage amplify(const codecs::RgbImage& reference, const codecs::RgbImage& test)
{
    codecs::RgbImage out = reference;
    // This is reference + 2 * (test - reference): 100 against 110 gives 120, and 200 against 240
    // gives 280, held at 255. The test needs at least as many bytes as the reference.
    for (std::size_t i = 0; i < out.rgb.size(); ++i)
        out.rgb[i] = static_cast<std::uint8_t>(std::clamp(2 * int{test.rgb[i]} - int{reference.rgb[i]}, 0, 255));
    return out;
}

namespace {

// The weights of Lanczos-3 for an output sample of a 2x zoom: the two
// phases (even and odd outputs) each take six input samples.
struct Taps {
    std::array<double, 6> w{};
    int first = 0; // offset of the first tap from the output's input index
};

double lanczos3(double x)
{
    if (x == 0)
        return 1;
    if (std::abs(x) >= 3)
        return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

std::array<Taps, 2> phases()
{
    std::array<Taps, 2> out{};
    for (int phase = 0; phase < 2; ++phase) {
        // Output 2i + phase sits at input coordinate i + (phase ? 0.25 : -0.25).
        const double centre = phase ? 0.25 : -0.25;
        Taps& t = out[static_cast<std::size_t>(phase)];
        // Taps run from -3 to 2 about -0.25 and from -2 to 3 about 0.25, so distances stay within
        // 2.75, inside the kernel's reach of 3.
        t.first = phase ? -2 : -3;
        double sum = 0;
        for (int k = 0; k < 6; ++k)
            sum += t.w[static_cast<std::size_t>(k)] = lanczos3(t.first + k - centre);
        // The raw weights do not sum to exactly 1; dividing by the sum keeps a flat area at its
        // value.
        for (auto& w : t.w)
            w /= sum;
    }
    return out;
}

} // namespace

codecs::RgbImage zoom2(const codecs::RgbImage& image)
{
    static const std::array<Taps, 2> taps = phases();
    const std::uint32_t w = image.width, h = image.height, W = 2 * w, H = 2 * h;
    // Beyond an edge the border pixel repeats; the index is signed because the first taps fall
    // below 0.
    auto at = [](int i, std::uint32_t n) { return static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(n) - 1)); };
    // Rows first into doubles, then the columns, rounding once at the end.
    std::vector<double> rows(std::size_t{3} * W * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t X = 0; X < W; ++X) {
            const Taps& t = taps[X & 1];
            const int i = static_cast<int>(X / 2);
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < 6; ++k)
                    v += t.w[static_cast<std::size_t>(k)] *
                         image.rgb[(std::size_t{y} * w + at(i + t.first + k, w)) * 3 + static_cast<std::size_t>(c)];
                rows[(std::size_t{y} * W + X) * 3 + static_cast<std::size_t>(c)] = v;
            }
        }
    codecs::RgbImage out{W, H, std::vector<std::uint8_t>(std::size_t{3} * W * H)};
    for (std::uint32_t Y = 0; Y < H; ++Y) {
        const Taps& t = taps[Y & 1];
        const int j = static_cast<int>(Y / 2);
        for (std::uint32_t X = 0; X < W; ++X)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < 6; ++k)
                    v += t.w[static_cast<std::size_t>(k)] *
                         rows[(at(j + t.first + k, h) * W + X) * 3 + static_cast<std::size_t>(c)];
                // The kernel's negative lobes can overshoot 0 or 255 beside a sharp edge, and the
                // cast would wrap without the clamp.
                out.rgb[(std::size_t{Y} * W + X) * 3 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    }
    return out;
}

Window middle_half(std::uint32_t width, std::uint32_t height)
{
    // 102 gives a start of 25 and a width of 51, which zoom2() brings back to 102.
    return {width / 4, height / 4, width / 2, height / 2};
}

codecs::RgbImage boosted_reference(const codecs::RgbImage& source_crop)
{
    return zoom2(crop(source_crop, middle_half(source_crop.width, source_crop.height)));
}

codecs::RgbImage boosted_test(const codecs::RgbImage& source_crop, const codecs::RgbImage& test_crop)
{
    const Window m = middle_half(source_crop.width, source_crop.height);
    // Amplified before the zoom, on the exact bytes, so that the zoom's rounding is not doubled.
    return zoom2(amplify(crop(source_crop, m), crop(test_crop, m)));
}

} // namespace tarvelon::lab::study
