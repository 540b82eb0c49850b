// The metrics' vector kernels: each pixel as the scalar formula gives it, and
// the same bits on every instruction set this machine runs, each forced in
// turn through Highway's dispatch.
#include "lab/metrics/colour/ciede2000.hpp"
#include "lab/metrics/difference_moments.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab_support.hpp"
#include "vector_targets.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace io = tarvelon::imageio;
namespace lab = tarvelon::lab;

// Each pair as one pixel pair (B G R in the buffers).
struct ColourPair {
    std::array<std::uint8_t, 3> x, y; // R G B
};

double kernel_delta_e(const ColourPair& p)
{
    const std::array<std::uint8_t, 3> a{p.x[2], p.x[1], p.x[0]}, b{p.y[2], p.y[1], p.y[0]};
    return lab::ciede2000(a, b, 1, 1);
}

double formula_delta_e(const ColourPair& p)
{
    return lab::delta_e2000(lab::srgb_to_lab(p.x[0], p.x[1], p.x[2]), lab::srgb_to_lab(p.y[0], p.y[1], p.y[2]));
}

// A lattice of colours against random ones, against their neighbours one
// step away in each channel (hues a hair apart, and the greys' neutral hue),
// and against the greys; the corners of the cube against each other.
std::vector<ColourPair> colour_pairs()
{
    std::vector<ColourPair> pairs;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                const std::array<std::uint8_t, 3> x{u8(r), u8(g), u8(b)};
                pairs.push_back({x, {u8(byte(random)), u8(byte(random)), u8(byte(random))}});
                for (int c = 0; c < 3; ++c) {
                    auto y = x;
                    y[static_cast<std::size_t>(c)] = u8(x[static_cast<std::size_t>(c)] + 1);
                    pairs.push_back({x, y});
                }
                pairs.push_back({x, {u8(g), u8(g), u8(g)}});
            }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            pairs.push_back({{u8(i & 1 ? 255 : 0), u8(i & 2 ? 255 : 0), u8(i & 4 ? 255 : 0)},
                             {u8(j & 1 ? 255 : 0), u8(j & 2 ? 255 : 0), u8(j & 4 ? 255 : 0)}});
    return pairs;
}

TEST(Ciede2000Rows, EachPixelAsTheScalarFormulaGivesIt)
{
    double worst = 0;
    for (const ColourPair& p : colour_pairs()) {
        const double want = formula_delta_e(p), got = kernel_delta_e(p);
        worst = std::max(worst, std::abs(got - want));
        ASSERT_NEAR(got, want, 1e-9) << int{p.x[0]} << ' ' << int{p.x[1]} << ' ' << int{p.x[2]} << " against "
                                     << int{p.y[0]} << ' ' << int{p.y[1]} << ' ' << int{p.y[2]};
    }
    RecordProperty("worst", std::to_string(worst));
}

TEST(VectorKernels, SameBitsOnEveryInstructionSet)
{
    // Rows of 61 and 173 pixels: every width's vectors and a tail; the larger
    // pair has MS-SSIM's five scales.
    const io::Picture a = labtest::random_picture(61, 19, 3), b = labtest::random_picture(61, 19, 4);
    const io::Picture c = labtest::random_picture(173, 165, 5), d = labtest::random_picture(173, 165, 6);
    const auto values = [&] {
        const lab::Metrics small = lab::measure(a.bytes, b.bytes, 61, 19);
        const lab::Metrics large = lab::measure(c.bytes, d.bytes, 173, 165, {.msssim = false});
        return std::vector<std::optional<double>>{small.ciede2000, small.ssim,      small.ssimulacra2,
                                                  large.ssim,      large.ciede2000, large.ssimulacra2,
                                                  lab::msssim(c.bytes, d.bytes, 173, 165, 1)};
    };
    std::vector<std::string> names;
    std::optional<std::vector<std::optional<double>>> first;
    labtest::for_each_vector_target([&](const char* name) {
        names.emplace_back(name);
        const auto v = values();
        for (const auto& x : v)
            ASSERT_TRUE(x) << name;
        if (!first)
            first = v;
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*v[i]), std::bit_cast<std::uint64_t>(*(*first)[i]))
                << name << ": value " << i << " " << *v[i] << " against " << *(*first)[i];
    });
    std::string ran;
    for (const auto& n : names)
        ran += n + " ";
    RecordProperty("targets", ran);
}

// The errors' pass and PSNR in YCbCr from its moments, on every instruction
// set, against each pixel's differences summed here: random rows wider than a
// run (a run's end, then a tail of fewer pixels than a vector), and a pair as
// far apart as samples go in every pixel (the sums' largest values).
TEST(VectorKernels, ErrorsAndYcbcrFromTheDifferencesMoments)
{
    const std::uint32_t w = static_cast<std::uint32_t>(lab::moment_run_pixels) + 21, h = 3;
    io::Picture black = labtest::random_picture(w, h, 8), white = black;
    std::fill(black.bytes.begin(), black.bytes.end(), std::uint8_t{0});
    std::fill(white.bytes.begin(), white.bytes.end(), std::uint8_t{255});
    const io::Picture a = labtest::random_picture(w, h, 9), b = labtest::random_picture(w, h, 10);
    for (const auto& [x, y] : {std::pair<const io::Picture*, const io::Picture*>{&a, &b}, {&black, &white}}) {
        std::array<double, 3> channel{}, plane{};
        int largest = 0;
        for (std::size_t i = 0; i < x->bytes.size(); i += 3) {
            double d[3];
            for (std::size_t c = 0; c < 3; ++c)
                d[c] = int{x->bytes[i + c]} - int{y->bytes[i + c]};
            const double db = d[0], dg = d[1], dr = d[2];
            const double yuv[3] = {0.299 * dr + 0.587 * dg + 0.114 * db, -0.168736 * dr - 0.331264 * dg + 0.5 * db,
                                   0.5 * dr - 0.418688 * dg - 0.081312 * db};
            for (std::size_t c = 0; c < 3; ++c) {
                channel[c] += d[c] * d[c];
                plane[c] += yuv[c] * yuv[c];
                largest = std::max(largest, static_cast<int>(std::abs(d[c])));
            }
        }
        const double pixels = double{w} * h;
        labtest::for_each_vector_target([&](const char*) {
            const lab::Metrics m = lab::measure(x->bytes, y->bytes, w, h,
                                                {.ssim = false, .msssim = false, .ssimulacra2 = false, .ciede2000 = false});
            ASSERT_TRUE(m.ycbcr_mse);
            EXPECT_EQ(m.max_error, largest);
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_EQ(m.channel_mse[c], channel[c] / pixels) << c;
                EXPECT_NEAR((*m.ycbcr_mse)[c], plane[c] / pixels, 1e-9 * (1 + plane[c] / pixels)) << c;
            }
            // Without YCbCr (--metrics psnr), from the squares alone.
            const lab::Metrics squares = lab::measure(
                x->bytes, y->bytes, w, h,
                {.ssim = false, .msssim = false, .ssimulacra2 = false, .ciede2000 = false, .ycbcr = false});
            EXPECT_EQ(squares.max_error, largest);
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_EQ(squares.channel_mse[c], channel[c] / pixels) << c;
        });
    }
}

} // namespace
