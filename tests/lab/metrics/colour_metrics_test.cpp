// PSNR in YCbCr and CIEDE2000: each against cases worked by hand, CIEDE2000
// also against Sharma, Wu and Dalal's published pairs and against
// scikit-image on photographs (ciede2000_reference.py made the values beside
// it once; the pictures are made again here with the same tools).
#include "distorted.hpp"
#include "lab/metrics/colour/ciede2000.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

namespace io = tarvelon::imageio;
namespace lab = tarvelon::lab;
constexpr double inf = std::numeric_limits<double>::infinity();

// One pixel each (blue, green, red in the buffer), or w x h of that pixel.
io::Picture filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    io::Picture p;
    p.width = w;
    p.height = h;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        p.bytes.insert(p.bytes.end(), {b, g, r});
    return p;
}

double db(double mse)
{
    return mse == 0 ? inf : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(YcbcrPsnr, EachPlaneFromTheBt601MatrixAndTheirSixToOneToOneMean)
{
    struct Case {
        const char* what;
        std::array<int, 3> from, to;      // R G B of every pixel of each picture
        std::array<double, 3> difference; // of Y, Cb, Cr, worked out by hand
    };
    const Case cases[] = {
        {"identical", {100, 120, 140}, {100, 120, 140}, {0, 0, 0}},
        {"red", {100, 120, 140}, {110, 120, 140}, {2.99, -1.68736, 5}},
        {"blue", {100, 120, 140}, {100, 120, 148}, {0.912, 4, -0.650496}},
        // A grey step moves Y alone: Cb and Cr stay exactly equal.
        {"grey", {100, 120, 140}, {104, 124, 144}, {4, 0, 0}},
        // As far apart as two pictures can be, with Cb and Cr the same.
        {"black against white", {0, 0, 0}, {255, 255, 255}, {255, 0, 0}},
    };
    constexpr std::uint32_t w = 5, h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
        const io::Picture a = filled(w, h, byte(c.from[0]), byte(c.from[1]), byte(c.from[2]));
        const io::Picture b = filled(w, h, byte(c.to[0]), byte(c.to[1]), byte(c.to[2]));
        // Infinite only when every plane is identical; an identical plane
        // beside others counts as one sample off by one.
        const bool identical = c.difference == std::array<double, 3>{};
        double want_yuv = identical ? inf : 0;
        for (std::size_t p = 0; p < 3 && !identical; ++p) {
            const double d2 = c.difference[p] * c.difference[p];
            want_yuv += (p == 0 ? 6 : 1) * db(d2 == 0 ? 1.0 / (w * h) : d2) / 8;
        }
        for (const unsigned threads : {1u, 4u}) {
            const auto mse = *lab::measure(a.bytes, b.bytes, w, h,
                                           {.ssim = false, .msssim = false, .ssimulacra2 = false,
                                            .ciede2000 = false, .threads = threads})
                                  .ycbcr_mse;
            for (std::size_t p = 0; p < 3; ++p) {
                const double want = c.difference[p] * c.difference[p];
                EXPECT_NEAR(mse[p], want, 1e-12 * (1 + want)) << p;
                if (want == 0) {
                    EXPECT_EQ(mse[p], 0.0) << p;
                }
            }
            const double yuv = lab::psnr_yuv(mse, w * h);
            if (std::isinf(want_yuv)) {
                EXPECT_TRUE(std::isinf(yuv));
            } else {
                EXPECT_NEAR(yuv, want_yuv, 1e-9);
            }
        }
        // As a row has it.
        const auto m = lab::measure(a.bytes, b.bytes, w, h);
        ASSERT_TRUE(m.ycbcr_mse);
        const double measured = lab::psnr_yuv(*m.ycbcr_mse, m.pixels);
        if (std::isinf(want_yuv)) {
            EXPECT_TRUE(std::isinf(measured));
        } else {
            EXPECT_NEAR(measured, want_yuv, 1e-9);
        }
    }
}

TEST(Ciede2000, AgreesWithSharmasPublishedPairs)
{
    struct Case {
        lab::Lab x, y;
        double delta_e;
    };
    // From Sharma, Wu and Dalal (2005), table 1: the mean hue taken the short
    // way round (13 to 16), a neutral colour, and large differences.
    const Case cases[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
        {{50, 2.49, -0.001}, {50, -2.49, 0.001}, 7.1792},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0012}, 7.2195},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(lab::delta_e2000(c.x, c.y), c.delta_e, 1e-4) << c.delta_e;
        EXPECT_NEAR(lab::delta_e2000(c.y, c.x), c.delta_e, 1e-4) << c.delta_e;
        EXPECT_EQ(lab::delta_e2000(c.x, c.x), 0.0);
    }
}

// The mean pixel by pixel through the scalar formula, as the lab measured it
// before its vector kernel.
double scalar_mean(const io::Picture& a, const io::Picture& b)
{
    double sum = 0;
    for (std::size_t j = 0; j < a.bytes.size(); j += 3)
        sum += lab::delta_e2000(lab::srgb_to_lab(a.bytes[j + 2], a.bytes[j + 1], a.bytes[j]),
                                lab::srgb_to_lab(b.bytes[j + 2], b.bytes[j + 1], b.bytes[j]));
    return sum / (static_cast<double>(a.width) * a.height);
}

TEST(Ciede2000, AgreesWithScikitImageOnPhotographs)
{
    std::ifstream in(TARVELON_CIEDE2000_REFERENCE);
    ASSERT_TRUE(in) << TARVELON_CIEDE2000_REFERENCE;
    const std::map<std::string, std::string> photos{
        {"chelsea", TARVELON_SAMPLE},
        {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"},
        {"coffee", "/usr/lib/python3/dist-packages/skimage/data/coffee.png"}};
    const labtest::TempDir dir;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        std::string name, how, value;
        std::getline(fields, name, '\t');
        std::getline(fields, how, '\t');
        std::getline(fields, value, '\t');
        SCOPED_TRACE(name + " " + how);
        const io::Picture a = labtest::read_photo(photos.at(name));
        const io::Picture b = labtest::distorted(dir.path, photos.at(name), how);
        const double mean = lab::ciede2000(a.bytes, b.bytes, a.width, a.height, 4);
        EXPECT_NEAR(mean, std::stod(value), 1e-4);
        const double scalar = scalar_mean(a, b);
        EXPECT_LE(std::abs(mean - scalar), 1e-9 * scalar) << scalar;
    }
    EXPECT_EQ(lines, 4);
}

TEST(Ciede2000, IdenticalPicturesAndOneColourPair)
{
    const io::Picture a = labtest::random_picture(33, 17, 1);
    EXPECT_EQ(lab::ciede2000(a.bytes, a.bytes, 33, 17), 0.0);
    // Every pixel the same pair: the mean is that pair's difference, from
    // sRGB through CIELAB (white is L 100, a and b within 0.01 of 0 with
    // the published matrix's six decimals).
    const io::Picture white = filled(4, 4, 255, 255, 255), grey = filled(4, 4, 128, 128, 128);
    const lab::Lab w = lab::srgb_to_lab(255, 255, 255);
    EXPECT_NEAR(w.l, 100, 1e-4);
    EXPECT_NEAR(w.a, 0, 0.01);
    EXPECT_NEAR(w.b, 0, 0.01);
    EXPECT_NEAR(lab::ciede2000(white.bytes, grey.bytes, 4, 4),
                lab::delta_e2000(w, lab::srgb_to_lab(128, 128, 128)), 1e-12);
}

} // namespace
