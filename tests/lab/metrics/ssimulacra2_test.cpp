// SSIMULACRA 2.1: against an independent numpy version of the same steps
// (tests/lab/metrics/ssimulacra2_reference.py), against the scores of the
// published steps evaluated in float64 on the bundled sample distorted by
// Debian's own tools (the table below says how; the tools are in
// tools/install-deps.sh), and its edge cases.
#include "lab/metrics/ssimulacra2/ssimulacra2.hpp"
#include "distorted.hpp"
#include "lab_support.hpp"
#include "vector_targets.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace io = tarvelon::imageio;
using labtest::TempDir;
using tarvelon::lab::ssimulacra2;

using labtest::crop;

// The sample and a distorted copy, both cropped to w x h at (x, y) unless w is 0.
struct Made {
    const char* how;
    std::uint32_t w, h, x, y;
};

std::pair<io::Picture, io::Picture> pair_of(const TempDir& dir, const Made& m)
{
    io::Picture a = labtest::read_photo(TARVELON_SAMPLE), b = labtest::distorted(dir.path, TARVELON_SAMPLE, m.how);
    if (m.w) {
        a = crop(a, m.w, m.h, m.x, m.y);
        b = crop(b, m.w, m.h, m.x, m.y);
    }
    return {a, b};
}


// The numpy version's score, through BMP files; nothing for "none".
std::optional<double> numpy_score(const TempDir& dir, const io::Picture& a, const io::Picture& b)
{
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(a));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(b));
    const auto r = labtest::run({labtest::debian_python, TARVELON_SSIMULACRA2_REFERENCE, (dir / "a.bmp").string(),
                                 (dir / "b.bmp").string()});
    if (r.status != 0)
        throw std::runtime_error("the numpy version failed (install python3-skimage): " + r.err);
    if (r.out == "none\n")
        return std::nullopt;
    return std::stod(r.out);
}

TEST(Ssimulacra2, AgreesWithTheNumpyVersionOfTheSameSteps)
{
    // Odd sides at one scale or another, the fewest scales (8 x 8: the last
    // 4 x 4, narrower than the blur), and a picture too small for any
    // (0 x 0: the whole picture).
    const Made cases[] = {{"jpeg 30", 0, 0, 0, 0},     {"webp 50", 0, 0, 0, 0},
                          {"blur 0x2", 0, 0, 0, 0},    {"jpeg 10", 301, 157, 20, 30},
                          {"jpeg 30", 37, 23, 100, 100}, {"jpeg 30", 9, 9, 200, 120}, {"jpeg 30", 8, 8, 200, 120},
                          {"jpeg 30", 7, 40, 10, 10}};
    const TempDir dir;
    for (const Made& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto [a, b] = pair_of(dir, c);
        const auto want = numpy_score(dir, a, b);
        const auto got = ssimulacra2(a.bytes, b.bytes, a.width, a.height);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) { // float against float64
            EXPECT_NEAR(*got, *want, 1e-3);
        }
    }
}

// The published steps evaluated in float64 throughout (an exact cube root,
// the blur's recursion in double) on the sample made worse by Debian's tools:
// the yardstick, which the reference implementation's own float builds miss
// by up to 0.13 (vector) and 0.28 (scalar) at high quality. The crops test
// the scale count, the order of the weights and the edges.
TEST(Ssimulacra2, MatchesThePublishedStepsInFloat64)
{
    struct Case {
        Made made; // 0 x 0: the whole picture
        double score;
    };
    const Case cases[] = {
        {{"jpeg 10", 0, 0, 0, 0}, 2.28969985},
        {{"jpeg 30", 0, 0, 0, 0}, 55.78358589},
        {{"jpeg 50", 0, 0, 0, 0}, 67.98580278},
        {{"jpeg 70", 0, 0, 0, 0}, 75.55582510},
        {{"jpeg 90", 0, 0, 0, 0}, 86.72137164},
        {{"jpeg 95", 0, 0, 0, 0}, 90.73404081},
        {{"webp 50", 0, 0, 0, 0}, 62.64497337},
        {{"blur 0x2", 0, 0, 0, 0}, 23.94499857},
        {{"itself", 0, 0, 0, 0}, 100},
        {{"jpeg 30", 64, 64, 50, 60}, 78.29908619},  // five scales
        {{"jpeg 30", 37, 23, 100, 100}, 80.21523186}, // three
        {{"jpeg 30", 16, 9, 3, 3}, 95.12008273},      // two
        {{"jpeg 30", 9, 9, 200, 120}, 91.22954499},   // two, the second 5 x 5
        {{"jpeg 30", 8, 8, 10, 10}, 96.49517803},     // two, the second 4 x 4
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.made.how) + " " + std::to_string(c.made.w) + "x" + std::to_string(c.made.h));
        const auto [a, b] = pair_of(dir, c.made);
        const auto got = ssimulacra2(a.bytes, b.bytes, a.width, a.height);
        ASSERT_TRUE(got);
        EXPECT_NEAR(*got, c.score, c.score == 100 ? 0 : 0.01);
    }
}

TEST(Ssimulacra2, SmallPicturesHaveNoScoreAndIdenticalOnesScore100)
{
    struct Case {
        std::uint32_t w, h;
        bool scored;
    };
    const Case cases[] = {{7, 7, false}, {7, 300, false}, {300, 7, false}, {1, 1, false},
                          {8, 8, true},  {8, 500, true},  {451, 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const io::Picture a = labtest::random_picture(c.w, c.h, 3);
        const io::Picture b = labtest::random_picture(c.w, c.h, 4);
        EXPECT_EQ(ssimulacra2(a.bytes, b.bytes, c.w, c.h).has_value(), c.scored);
        EXPECT_EQ(tarvelon::lab::ssimulacra2_none_reason(c.w, c.h).empty(), c.scored);
        if (c.scored) {
            EXPECT_EQ(ssimulacra2(a.bytes, a.bytes, c.w, c.h), 100.0);
            EXPECT_LT(*ssimulacra2(a.bytes, b.bytes, c.w, c.h), 100.0);
        }
    }
    EXPECT_EQ(tarvelon::lab::ssimulacra2_none_reason(7, 9),
              "SSIMULACRA 2 needs 8 x 8 pixels or more; the picture is 7 x 9");
}

// A sweep's row of a picture too small for a score is kept, its cell empty
// and its note saying why; the other metrics are there. compare says so too.
TEST(Ssimulacra2, ASmallPicturesRowSaysWhyItHasNone)
{
    const TempDir dir;
    labtest::spit(dir / "small.bmp", labtest::bottom_up_bmp(labtest::random_picture(7, 12, 1)));
    labtest::spit(dir / "big.bmp", labtest::bottom_up_bmp(labtest::random_picture(40, 30, 2)));
    const auto r = labtest::lab({"sweep", "small.bmp", "big.bmp", "--factors", "2", "--codec", "jpeg:50", "--csv", "s.csv"},
                                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("picture") + " " + row.at("codec"));
        const bool small = row.at("picture") == "small.bmp";
        EXPECT_EQ(row.at("ssimulacra2").empty(), small);
        EXPECT_EQ(row.at("note"), small ? "SSIMULACRA 2 needs 8 x 8 pixels or more; the picture is 7 x 12" : "");
        EXPECT_NE(row.at("psnr_yuv"), "");
        EXPECT_NE(row.at("ciede2000"), "");
    }
    const auto c = labtest::lab({"compare", "small.bmp", "small.bmp"}, dir.path);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("SSIMULACRA 2    not reported (SSIMULACRA 2 needs 8 x 8 pixels or more; the picture is 7 x 12)"),
              std::string::npos)
        << c.out;
}

TEST(Ssimulacra2, ThreadsAndInstructionSetsChangeNoBit)
{
    // An odd width and height, so that the vector loops' remainders and the
    // halvings' repeated edges run too.
    const io::Picture a = crop(labtest::read_photo(TARVELON_SAMPLE), 449, 299, 1, 0);
    io::Picture b = a;
    std::mt19937 rng(5);
    for (auto& v : b.bytes)
        v = static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(rng() % 21) - 10, 0, 255));
    std::vector<double> got;
    labtest::for_each_vector_target([&](const char*) {
        for (const unsigned threads : {1u, 3u, 16u})
            got.push_back(*ssimulacra2(a.bytes, b.bytes, a.width, a.height, threads));
    });
    for (const double v : got)
        EXPECT_EQ(v, got[0]);
}

} // namespace
