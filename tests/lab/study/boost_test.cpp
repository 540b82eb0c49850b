// The pictures a study shows: its crop, and the boosted view's amplification
// and 2x Lanczos zoom.
#include "lab/study/boost.hpp"

#include <gtest/gtest.h>

namespace st = tarvelon::lab::study;
using tarvelon::lab::codecs::RgbImage;

namespace {

RgbImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t v)
{
    return {w, h, std::vector<std::uint8_t>(std::size_t{3} * w * h, v)};
}

bool same(const RgbImage& a, const RgbImage& b)
{
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

} // namespace

TEST(StudyBoost, AmplifiesTwiceTheDifferenceClipped)
{
    struct Case {
        int reference, test, boosted;
    } cases[] = {{100, 100, 100}, {100, 110, 120}, {100, 90, 80}, {200, 240, 255}, {30, 5, 0}, {0, 255, 255}, {255, 0, 0}};
    for (const auto& c : cases) {
        const RgbImage out = st::amplify(flat(1, 1, static_cast<std::uint8_t>(c.reference)),
                                         flat(1, 1, static_cast<std::uint8_t>(c.test)));
        EXPECT_EQ(out.rgb[0], c.boosted) << c.reference << " " << c.test;
    }
}

TEST(StudyBoost, ZoomKeepsFlatAreasAndDoublesTheSize)
{
    const RgbImage z = st::zoom2(flat(5, 3, 77));
    EXPECT_EQ(z.width, 10u);
    EXPECT_EQ(z.height, 6u);
    for (const auto v : z.rgb)
        EXPECT_EQ(v, 77);
    // A step overshoots on both sides (Lanczos rings), clipped at 0 and 255.
    RgbImage step = flat(8, 1, 0);
    for (std::uint32_t x = 4; x < 8; ++x)
        for (int c = 0; c < 3; ++c)
            step.rgb[x * 3 + static_cast<std::uint32_t>(c)] = 255;
    const RgbImage s = st::zoom2(step);
    EXPECT_EQ(s.rgb[0], 0);
    EXPECT_EQ(s.rgb[15 * 3], 255);
    EXPECT_LT(s.rgb[7 * 3], s.rgb[8 * 3]); // rising through the middle
    // A mirror image zooms to the mirror of the zoom: the two phases agree.
    RgbImage ramp = flat(6, 1, 0), mirrored = flat(6, 1, 0);
    for (std::uint32_t x = 0; x < 6; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) {
            ramp.rgb[x * 3 + c] = static_cast<std::uint8_t>(x * x * 7);
            mirrored.rgb[(5 - x) * 3 + c] = static_cast<std::uint8_t>(x * x * 7);
        }
    const RgbImage a = st::zoom2(ramp), b = st::zoom2(mirrored);
    for (std::uint32_t x = 0; x < 12; ++x)
        EXPECT_EQ(a.rgb[x * 3], b.rgb[(11 - x) * 3]) << x;
}

TEST(StudyBoost, BoostedViewIsTheMiddleHalfAmplifiedAndZoomed)
{
    // A crop centred and even, the middle half of it what the boosted view shows.
    const st::Window w = st::centred(101, 51, 40, 31);
    EXPECT_EQ(w.width, 40u);
    EXPECT_EQ(w.height, 30u);
    EXPECT_EQ(w.x, 30u);
    EXPECT_EQ(w.y, 10u);
    EXPECT_EQ(st::centred(20, 10, 620, 800).width, 20u);

    const RgbImage source = flat(8, 8, 100);
    RgbImage test = source;
    test.rgb[(3 * 8 + 3) * 3] = 110; // inside the middle half (2..5)
    test.rgb[0] = 0;                 // outside it: not shown
    const RgbImage ref = st::boosted_reference(source), boosted = st::boosted_test(source, test);
    EXPECT_TRUE(same(ref, flat(8, 8, 100)));
    EXPECT_TRUE(same(st::boosted_test(source, source), ref));
    EXPECT_TRUE(same(boosted, st::zoom2(st::amplify(st::crop(source, {2, 2, 4, 4}), st::crop(test, {2, 2, 4, 4})))));
    EXPECT_GT(boosted.rgb[(2 * 8 + 2) * 3], 110); // the +10 shown as +20, about its place
    EXPECT_EQ(boosted.rgb[0], 100);
}
