// The whole console run against the plain reference passes on random
// pictures and factors: standard output and "out.bmp", byte for byte. The
// larger pictures are there so that the threads run as well, and they run
// pinned to one CPU, to two and free.
#include "reference.hpp"
#include "support/console_driver.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string dialogue =
    "Tarvelon 0.0.8.425\nTest bench of the spreading image-coding scheme\n\n"
    "Input file must be a 24-bit uncompressed Windows BMP file!\nSource image width       > "
    "Source image height      > Spreading factor         > ";

struct Shape {
    std::uint32_t w, h;
    int pad;
    std::uint32_t s;
};

void expect_same_run(const Shape& c, std::uint32_t seed, std::vector<std::optional<int>> cpus = {{}})
{
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " padding " +
                 std::to_string(c.pad) + " factor " + std::to_string(c.s));
    const std::string file = pictures::random_bmp(c.w, c.h, seed, c.pad);
    const ref::WholeRun want = ref::whole_run(file, c.w, c.h, c.s);
    for (const std::optional<int> n : cpus) {
        SCOPED_TRACE(n ? "on " + std::to_string(*n) + " CPUs" : "on every CPU");
        const driver::Result r = driver::run_console(
            {.input = std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.s) +
                      "\n",
             .test_bmp = file,
             .cpus = n});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == dialogue + want.printed) << "standard output differs";
        ASSERT_TRUE(r.out_bmp);
        EXPECT_TRUE(*r.out_bmp == want.out_bmp) << "out.bmp differs";
    }
}

TEST(WholeRun, EdgeShapesMatchTheReference)
{
    const Shape cases[] = {
        {1, 1, 0, 0},     {1, 1, 3, 65535}, {5, 1, 1, 2},    {1, 2, 2, 0},
        {7, 2, 3, 3},     {3, 2, 0, 65535}, {9, 4, 2, 0},    {4, 9, 1, 40},
        {2, 30, 0, 6},    {30, 2, 3, 14},   {16, 16, 0, 7},  {12, 11, 2, 5},
    };
    std::uint32_t seed = 1;
    for (const Shape& c : cases)
        expect_same_run(c, seed++);
}

TEST(WholeRun, RandomShapesAndFactorsMatchTheReference)
{
    std::mt19937 rng(20240611);
    // Factors from 0 to beyond the picture; 1 has weight 0 and is refused.
    const std::uint32_t factors[] = {0, 2, 3, 4, 5, 9, 17, 100, 1000, 65535};
    for (int i = 0; i < 24; ++i) {
        Shape c{static_cast<std::uint32_t>(1 + rng() % 24), static_cast<std::uint32_t>(1 + rng() % 24), static_cast<int>(i % 4), factors[rng() % 10]};
        expect_same_run(c, rng());
    }
}

// Pictures large enough for threads (2^16 elements and more), with factors
// whose window is smaller than, about as large as, and larger than half the
// picture, and one row; on one CPU (no thread at all), two, and every CPU.
// The reference walks the window, so the factors stay small.
TEST(WholeRun, PicturesForThreadsMatchTheReferenceOnAnyNumberOfCpus)
{
    ASSERT_GE(driver::usable_cpus(), 2) << "this machine lets the test run on one CPU only";
    const Shape cases[] = {
        {150, 160, 2, 0}, {151, 150, 1, 2}, {97, 230, 3, 3}, {230, 97, 0, 4}, {22000, 1, 2, 0},
    };
    std::uint32_t seed = 100;
    for (const Shape& c : cases)
        expect_same_run(c, seed++, {1, 2, std::nullopt});
}

} // namespace
