// PSNR, MSE, largest error and SSIM, on worked examples and against
// ImageMagick where it is installed.
#include "lab/metrics/metrics.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>

namespace {

namespace io = tarvelon::imageio;
using tarvelon::lab::measure;
using tarvelon::lab::psnr;
using labtest::TempDir;

TEST(Psnr, IdenticalPicturesAreInfiniteAndSaidSo)
{
    const io::Picture p = labtest::random_picture(12, 12, 5);
    const auto m = measure(p.bytes, p.bytes, 12, 12);
    EXPECT_EQ(m.mse, 0);
    EXPECT_TRUE(std::isinf(psnr(m.mse)));
    EXPECT_EQ(m.max_error, 0);
    ASSERT_TRUE(m.ssim);
    EXPECT_NEAR(*m.ssim, 1.0, 1e-12);

    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(p));
    labtest::write_rgb_png(dir / "b.png", p);
    const auto text = labtest::lab({"compare", "a.bmp", "b.png"}, dir.path);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("PSNR            inf dB (red inf, green inf, blue inf)"), std::string::npos)
        << text.out;
    const auto json = labtest::lab({"compare", "a.bmp", "b.png", "--json"}, dir.path);
    EXPECT_NE(json.out.find("\"identical\": true, \"psnr\": null"), std::string::npos) << json.out;
}

TEST(Psnr, OneSampleOffByOne)
{
    // 4 x 5 pixels, 60 samples; one red sample differs by 1.
    io::Picture a = labtest::random_picture(4, 5, 9);
    a.bytes[3 * 6 + 2] = 100;
    io::Picture b = a;
    b.bytes[3 * 6 + 2] = 101;
    const auto m = measure(a.bytes, b.bytes, 4, 5);
    EXPECT_DOUBLE_EQ(m.mse, 1.0 / 60);
    EXPECT_DOUBLE_EQ(m.channel_mse[2], 1.0 / 20);
    EXPECT_EQ(m.channel_mse[0], 0);
    EXPECT_EQ(m.channel_mse[1], 0);
    EXPECT_EQ(m.max_error, 1);
    EXPECT_NEAR(psnr(m.mse), 10 * std::log10(255.0 * 255 * 60), 1e-9);
    EXPECT_FALSE(m.ssim); // smaller than the window
}

TEST(Psnr, PicturesOfDifferentSizesAreRefused)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(4, 5, 1)));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(labtest::random_picture(5, 4, 1)));
    const auto r = labtest::lab({"compare", "a.bmp", "b.bmp"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarvelon-lab: the pictures differ in size: 4 x 5 and 5 x 4\n");
}

TEST(Ssim, FlatPicturesFollowTheLuminanceTerm)
{
    // No variance: SSIM = (2ab + C1) / (a^2 + b^2 + C1), C1 = (0.01 * 255)^2.
    std::vector<std::uint8_t> a(3 * 11 * 11, 100), b(3 * 11 * 11, 110);
    const double c1 = 6.5025;
    const auto s = tarvelon::lab::ssim_channel(a, b, 11, 11, 1);
    ASSERT_TRUE(s);
    EXPECT_NEAR(*s, (2 * 100.0 * 110 + c1) / (100.0 * 100 + 110.0 * 110 + c1), 1e-12);
    EXPECT_FALSE(tarvelon::lab::ssim_channel(a, b, 11, 10, 1));
}

// Wang et al.'s mean SSIM straight from its definition: a full 11 x 11 window
// at every position inside the picture.
double direct_ssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::uint32_t w, std::uint32_t h, int c)
{
    double g[11][11], sum = 0;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j)
            sum += g[i][j] = std::exp(-((i - 5) * (i - 5) + (j - 5) * (j - 5)) / (2 * 1.5 * 1.5));
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    int n = 0;
    for (std::uint32_t y = 0; y + 11 <= h; ++y)
        for (std::uint32_t x = 0; x + 11 <= w; ++x, ++n) {
            double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j) {
                    const std::size_t k = ((y + i) * w + x + j) * 3 + c;
                    const double wt = g[i][j] / sum, p = a[k], q = b[k];
                    mx += wt * p, my += wt * q, xx += wt * p * p, yy += wt * q * q, xy += wt * p * q;
                }
            const double vx = xx - mx * mx, vy = yy - my * my, cv = xy - mx * my;
            total += (2 * mx * my + c1) * (2 * cv + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
        }
    return total / n;
}

TEST(Ssim, EqualsTheDefinitionOnANoisyPicture)
{
    const std::uint32_t w = 17, h = 13;
    const io::Picture a = labtest::random_picture(w, h, 11);
    io::Picture b = a;
    std::mt19937 rng(3);
    for (auto& v : b.bytes)
        v = static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(rng() % 61) - 30, 0, 255));
    const auto m = measure(a.bytes, b.bytes, w, h);
    double want = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = direct_ssim(a.bytes, b.bytes, w, h, c);
        EXPECT_NEAR(*tarvelon::lab::ssim_channel(a.bytes, b.bytes, w, h, c), d, 1e-9);
        want += d / 3;
    }
    ASSERT_TRUE(m.ssim);
    EXPECT_NEAR(*m.ssim, want, 1e-9);
    EXPECT_LT(*m.ssim, 0.99);
}

TEST(Ssim, BandsStripsAndThreadsGiveTheDefinitionBitForBit)
{
    // Tall enough for several bands of rows (the unit of a thread's work),
    // wide enough for the vectorised loops' main and remainder parts; and
    // wider than a strip of windows (256 pixels): a strip and a part, and
    // one whose last strip holds a single pixel's windows; rows of windows
    // in pairs, and one left over.
    for (const auto& [w, h] : {std::pair{37u, 150u}, {300u, 41u}, {267u, 30u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const io::Picture a = labtest::random_picture(w, h, 12);
        io::Picture b = a;
        std::mt19937 rng(4);
        for (auto& v : b.bytes)
            v = static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(rng() % 41) - 20, 0, 255));
        const auto one = measure(a.bytes, b.bytes, w, h, {.threads = 1});
        double want = 0;
        for (int c = 0; c < 3; ++c)
            want += direct_ssim(a.bytes, b.bytes, w, h, c) / 3;
        ASSERT_TRUE(one.ssim);
        EXPECT_NEAR(*one.ssim, want, 1e-12);
        for (const unsigned threads : {2u, 3u, 16u}) {
            const auto m = measure(a.bytes, b.bytes, w, h, {.threads = threads});
            EXPECT_EQ(*m.ssim, *one.ssim) << threads;
            EXPECT_EQ(m.mse, one.mse) << threads;
            EXPECT_EQ(m.channel_mse, one.channel_mse) << threads;
            EXPECT_EQ(m.max_error, one.max_error) << threads;
        }
    }
}

TEST(Psnr, AgreesWithImageMagick)
{
    const std::string compare = labtest::need_program("compare", "imagemagick");
    TempDir dir;
    io::Picture a;
    ASSERT_TRUE(io::read_picture(TARVELON_SAMPLE, a));
    const std::string rec = (dir / "rec.png").string();
    ASSERT_EQ(labtest::lab({"run", TARVELON_SAMPLE, "--factor", "0", "--out", rec}).status, 0);
    io::Picture b;
    ASSERT_TRUE(io::read_picture(rec, b));
    const double ours = psnr(measure(a.bytes, b.bytes, a.width, a.height).mse);

    // ImageMagick 6 prints the PSNR in dB on standard error and exits with 1
    // when the pictures differ.
    const auto im = labtest::run({compare, "-metric", "PSNR", TARVELON_SAMPLE, rec, "null:"});
    ASSERT_NE(im.status, 2) << im.err;
    const double theirs = std::stod(im.err);
    EXPECT_NEAR(ours, theirs, 0.01) << im.err;
}

} // namespace
