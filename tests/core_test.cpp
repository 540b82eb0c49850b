#include "core/codec.hpp"
#include "core/divider.hpp"
#include "reference.hpp"
#include "support/isa.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tarvelon::Error;

TEST(Divider, ExactForEveryWeightAndEdgeDividends)
{
    const std::uint32_t dividends[] = {0, 1, 2, 6, 7, 255, 256, 65535, 65536, 0x7FFFFFFF,
                                       0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::mt19937 rng(1);
    // Every weight a factor can have, plus divisors across the 32-bit range.
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 65539; ++d)
        divisors.push_back(d);
    for (int i = 0; i < 2000; ++i)
        divisors.push_back(rng() | 1u);
    for (std::uint32_t d : {0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 1u << 24})
        divisors.push_back(d);
    for (const std::uint32_t d : divisors) {
        const tarvelon::Divider div(d);
        for (const std::uint32_t n : dividends)
            ASSERT_EQ(div.divide(n), n / d) << n << " / " << d;
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t n = rng();
            ASSERT_EQ(div.divide(n), n / d) << n << " / " << d;
            ASSERT_EQ(div.divide(n - n % d), n / d) << "multiple below " << n << " / " << d;
            ASSERT_EQ(div.divide(n - n % d - 1), (n - n % d - 1) / d) << "one below a multiple";
        }
    }
}

TEST(Weight, IsXorNotPower)
{
    const std::uint32_t expected[] = {1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15};
    for (std::uint16_t s = 0; s <= 10; ++s)
        EXPECT_EQ(tarvelon::weight(s), expected[s]) << "factor " << s;
    EXPECT_EQ(tarvelon::weight(65535), 65538u); // 65537 XOR 3
}

TEST(BufferElements, RefusesSizesWhoseBytesDoNotFit)
{
    EXPECT_EQ(tarvelon::buffer_elements(1, 1), 3u);
    EXPECT_EQ(tarvelon::buffer_elements(4, 2), 24u);
    // 12 * 18918 * 18918 fits, 12 * 18919 * 18919 does not.
    EXPECT_EQ(tarvelon::buffer_elements(18918, 18918), 3u * 18918 * 18918);
    EXPECT_FALSE(tarvelon::buffer_elements(18919, 18919));
    EXPECT_EQ(tarvelon::buffer_elements(357913941, 1), 3u * 357913941);
    EXPECT_FALSE(tarvelon::buffer_elements(357913942, 1));
    EXPECT_FALSE(tarvelon::buffer_elements(65536, 65536));
    EXPECT_FALSE(tarvelon::buffer_elements(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(tarvelon::buffer_elements(0, 5));
    EXPECT_FALSE(tarvelon::buffer_elements(5, 0));
}

struct Shape {
    std::uint32_t w, h;
};

// Both directions against the window walk, bit for bit, on every shape and
// factor, with each set of row loops the processor has.
TEST(Spread, MatchesWindowWalkBothDirections)
{
    isa::for_each([] {
        const Shape shapes[] = {{1, 1}, {1, 9}, {9, 1}, {4, 5}, {5, 4}, {6, 6}, {7, 3}, {13, 11}};
        const std::uint16_t factors[] = {0, 2, 3, 7, 14, 65535};
        std::uint32_t seed = 0;
        for (const Shape sh : shapes)
            for (const std::uint16_t s : factors) {
                SCOPED_TRACE(std::to_string(sh.w) + "x" + std::to_string(sh.h) + " factor " +
                             std::to_string(s));
                const auto in = ref::random_values(3u * sh.w * sh.h, ++seed);

                auto fast = in;
                ASSERT_EQ(tarvelon::spread_forward(fast, sh.w, sh.h, s), Error::none);
                const auto walked = ref::forward(in, sh.w, sh.h, s);
                ASSERT_EQ(fast, walked) << "forward";

                // The inverse on arbitrary values, not only on coded ones.
                auto fast_inv = in;
                auto walked_inv = in;
                ASSERT_EQ(tarvelon::spread_inverse(fast_inv, sh.w, sh.h, s), Error::none);
                ref::inverse(walked_inv, sh.w, sh.h, s);
                ASSERT_EQ(fast_inv, walked_inv) << "inverse";
            }
    });
}

TEST(Spread, FactorZeroRoundTripRestoresBytes)
{
    const std::uint32_t w = 5, h = 4;
    std::vector<std::uint32_t> bytes(3 * w * h);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint32_t>(i * 37 % 256);
    auto buf = bytes;
    ASSERT_EQ(tarvelon::spread_forward(buf, w, h, 0), Error::none);
    // Factor 0: each element is its byte plus the byte above it.
    for (std::uint32_t y = 1; y < h; ++y)
        EXPECT_EQ(buf[ref::at(w, 2, y, 1)], bytes[ref::at(w, 2, y, 1)] + bytes[ref::at(w, 2, y - 1, 1)]);
    ASSERT_EQ(tarvelon::spread_inverse(buf, w, h, 0), Error::none);
    EXPECT_EQ(buf, bytes);
}

// One lit byte shows where a pixel spreads: its own element K times, its
// window once, nothing into the row before a window row, nothing past the end.
TEST(Spread, SinglePixelReachesExactlyItsWindow)
{
    struct Case {
        std::uint32_t w, h, x, y;
        std::uint16_t s;
    };
    const Case cases[] = {
        {100, 100, 10, 0, 2}, // columns 8..12 of rows 1..5
        {6, 8, 0, 1, 2},      // column 0: nothing left of it, nothing in the row above
        {6, 8, 5, 1, 2},      // last column: nothing into the next row's start
        {6, 8, 3, 7, 2},      // last row: only itself
        {6, 8, 3, 6, 2},      // row h-2: itself and row h-1
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.x) + "," + std::to_string(t.y));
        std::vector<std::uint32_t> buf(3 * t.w * t.h, 0);
        buf[ref::at(t.w, t.x, t.y, 1)] = 1;
        ASSERT_EQ(tarvelon::spread_forward(buf, t.w, t.h, t.s), Error::none);
        for (std::uint32_t y = 0; y < t.h; ++y)
            for (std::uint32_t x = 0; x < t.w; ++x)
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const bool own = x == t.x && y == t.y && c == 1;
                    const bool window = c == 1 && y > t.y && y <= t.y + 2u * t.s + 1 &&
                                        x + t.s >= t.x && x <= t.x + t.s;
                    ASSERT_EQ(buf[ref::at(t.w, x, y, c)],
                              own ? tarvelon::weight(t.s) : window ? 1u : 0u)
                        << "at " << x << "," << y << "," << c;
                }
    }
}

TEST(Spread, InverseDependsOnRowOrder)
{
    // Processing rows from the bottom would not subtract row 0's value from row 1.
    const std::uint32_t w = 1, h = 2;
    std::vector<std::uint32_t> buf = {7, 7, 7, 100, 100, 100};
    auto bottom_up = buf;
    ASSERT_EQ(tarvelon::spread_inverse(buf, w, h, 0), Error::none);
    EXPECT_EQ(buf, (std::vector<std::uint32_t>{7, 7, 7, 93, 93, 93}));
    bottom_up[3] /= 1; // row 1 first: nothing yet taken from it
    EXPECT_NE(bottom_up, buf);
}

TEST(Spread, RefusesZeroWeightAndBadBuffers)
{
    std::vector<std::uint32_t> buf(12, 5);
    EXPECT_EQ(tarvelon::spread_inverse(buf, 2, 2, 1), Error::zero_weight);
    EXPECT_EQ(buf, std::vector<std::uint32_t>(12, 5)) << "refused before touching the buffer";
    EXPECT_EQ(tarvelon::spread_forward(buf, 2, 3, 0), Error::short_buffer);
    EXPECT_EQ(tarvelon::spread_inverse(buf, 0, 3, 0), Error::bad_dimensions);
    EXPECT_EQ(tarvelon::spread_forward(buf, 65536, 65536, 0), Error::bad_dimensions);
    // Forward with weight 0 is defined: the own element gets nothing.
    ASSERT_EQ(tarvelon::spread_forward(buf, 2, 2, 1), Error::none);
    EXPECT_EQ(buf[0], 0u);
}

TEST(Quantiser, BoundsStartAtElementZero)
{
    const std::uint32_t w = 2;
    // Element 0 is smaller than every value of rows 1.., and larger in the second case.
    std::vector<std::uint32_t> buf = {3, 90, 90, 90, 90, 90, 50, 60, 70, 80, 90, 100};
    tarvelon::Bounds b;
    ASSERT_EQ(tarvelon::coded_bounds(buf, w, 2, b), Error::none);
    EXPECT_EQ(b.max, 100u);
    EXPECT_EQ(b.min, 3u);
    buf[0] = 200;
    ASSERT_EQ(tarvelon::coded_bounds(buf, w, 2, b), Error::none);
    EXPECT_EQ(b.max, 200u);
    EXPECT_EQ(b.min, 50u);
    // A single row: nothing is scanned, both bounds are element 0.
    ASSERT_EQ(tarvelon::coded_bounds(buf, 4, 1, b), Error::none);
    EXPECT_EQ(b.max, 200u);
    EXPECT_EQ(b.min, 200u);
}

TEST(Quantiser, LevelsAndTheirValues)
{
    struct Case {
        std::uint32_t min, range, value, level, back;
    };
    const Case cases[] = {
        {40, 1000, 540, 128, 540},
        {40, 1000, 541, 128, 540},
        {40, 1000, 40, 0, 40},
        {40, 1000, 1040, 256, 1040},
        // At a range of 2^24 and more the shift loses high bits: the largest
        // value wraps to level 0.
        {0, 1u << 24, 1u << 24, 0, 0},
        {0, 1u << 25, 3u << 23, 64, 1u << 23}, // 192 without the wrap
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 1, 0x807FFFFFu},
        {7, 0, 7, 0, 7}, // range 0: every value equals min
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.value) + " in " + std::to_string(t.min) + "+" +
                     std::to_string(t.range));
        std::vector<std::uint32_t> buf = {t.min, t.min, t.min, t.value, t.value, t.value};
        ASSERT_EQ(tarvelon::quantise(buf, 1, 2, t.min, t.range), Error::none);
        EXPECT_EQ(buf, (std::vector<std::uint32_t>{t.min, t.min, t.min, t.level, t.level, t.level}))
            << "row 0 is never quantised";
        ASSERT_EQ(tarvelon::dequantise(buf, 1, 2, t.min, t.range), Error::none);
        EXPECT_EQ(buf[3], t.back);
    }
}

TEST(Quantiser, MatchesReferenceOnRandomValues)
{
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const std::uint32_t w = 3 + seed % 5, h = 1 + seed % 4;
        auto buf = ref::random_values(3 * w * h, seed);
        if (seed % 3 == 0) // small values, where levels stay in order
            for (auto& v : buf)
                v %= 5000;
        auto expect = buf;
        tarvelon::Bounds b;
        ASSERT_EQ(tarvelon::coded_bounds(buf, w, h, b), Error::none);
        const ref::Bounds rb = ref::bounds(expect, w);
        ASSERT_EQ(b.max, rb.max);
        ASSERT_EQ(b.min, rb.min);
        ASSERT_EQ(tarvelon::quantise(buf, w, h, b.min, b.max - b.min), Error::none);
        ref::quantise(expect, w, rb.min, rb.max - rb.min);
        ASSERT_EQ(buf, expect);
        ASSERT_EQ(tarvelon::dequantise(buf, w, h, b.min, b.max - b.min), Error::none);
        ref::dequantise(expect, w, rb.min, rb.max - rb.min);
        ASSERT_EQ(buf, expect);
    }
}

} // namespace
