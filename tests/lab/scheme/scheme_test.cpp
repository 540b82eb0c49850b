// The lab's whole-scheme run against the built console, and one picture in
// every file layout the lab reads.
#include "lab/run/evaluate.hpp"
#include "lab/scheme/scheme.hpp"
#include "lab_support.hpp"
#include "support/console_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

namespace io = tarvelon::imageio;
using labtest::TempDir;

TEST(LabAgainstConsole, ReconstructionIsTheConsolesOutBmpByteForByte)
{
    struct Size {
        std::uint32_t w, h;
    };
    // Widths with every row padding (0 to 3 bytes), one row, one column, and
    // windows wider and taller than the picture.
    const Size sizes[] = {{1, 1}, {3, 2}, {5, 7}, {16, 4}, {13, 21}, {2, 30}};
    // Factor 1 is left out because its weight is 0 and the scheme refuses it. Factor 0 is a valid
    // one.
    const std::uint16_t factors[] = {0, 2, 3, 9};
    TempDir dir;
    // Raised for each size, so every picture has its own content and a failure can be repeated.
    std::uint32_t seed = 1;
    for (const auto [w, h] : sizes) {
        const std::string bmp = labtest::bottom_up_bmp(labtest::random_picture(w, h, seed++));
        labtest::spit(dir / "in.bmp", bmp);
        for (const std::uint16_t s : factors) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " factor " + std::to_string(s));
            // The console takes width, height and factor as a line of input and gets the same BMP
            // bytes that the lab reads from its file.
            const auto console = driver::run_console(
                {.input = std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(s) + "\n",
                 .test_bmp = bmp});
            ASSERT_EQ(console.status, 0) << console.err;
            // The output is optional, and it is dereferenced below, so a console run that wrote no
            // picture has to end the test here.
            ASSERT_TRUE(console.out_bmp);
            const auto lab = labtest::lab({"run", "in.bmp", "--factor", std::to_string(s), "--out", "lab.bmp"},
                                          dir.path);
            ASSERT_EQ(lab.status, 0) << lab.err;
            // Compares whole files, headers and row padding included, not just the pixels.
            EXPECT_EQ(labtest::slurp(dir / "lab.bmp"), *console.out_bmp);
        }
    }
}

TEST(LabAgainstConsole, CodedBoundsAreTheConsoles)
{
    // The console prints the bounds as signed 32-bit numbers; the lab, unsigned.
    const std::string bmp = labtest::slurp(TARVELON_SAMPLE);
    // The console doesn't take the size from the file here, so the line has to state the sample's
    // own 451 x 300.
    const auto console = driver::run_console({.input = "451 300 2\n", .test_bmp = bmp});
    ASSERT_EQ(console.status, 0);
    io::Picture pic;
    ASSERT_TRUE(io::read_picture(TARVELON_SAMPLE, pic));
    const auto r = tarvelon::lab::evaluate("sample", pic, 2);
    // Repeats the console's formatting so that the texts can be matched. The cast keeps the 32
    // bits and changes the reading: 4294967291 prints as -5.
    char line[64];
    std::snprintf(line, sizeof line, "%10d %10d\n", static_cast<std::int32_t>(r.bounds.max),
                  static_cast<std::int32_t>(r.bounds.min));
    EXPECT_NE(console.out.find(line), std::string::npos) << console.out;
}

TEST(PictureFormats, BottomUpTopDownAndPngGiveOneResult)
{
    // A row of 7 pixels has 21 bytes and so three of padding in a BMP. A reader that took the
    // padding for pixels would give wrong bytes, which a width divisible by four would hide.
    const io::Picture pic = labtest::random_picture(7, 12, 42);
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(pic));
    labtest::spit(dir / "b.bmp", labtest::top_down_bmp(pic));
    labtest::write_rgb_png(dir / "c.png", pic);
    for (const char* name : {"a.bmp", "b.bmp", "c.png"}) {
        SCOPED_TRACE(name);
        io::Picture got;
        const auto r = io::read_picture((dir / name).string(), got);
        ASSERT_TRUE(r) << r.message(name);
        EXPECT_EQ(got.width, pic.width);
        EXPECT_EQ(got.height, pic.height);
        // Equal bytes for all three also fix the order of the rows, since one BMP stores them from
        // the bottom and the other from the top.
        EXPECT_EQ(got.bytes, pic.bytes);
    }
    // And the program prints the same report for all three (apart from the
    // name and the timings).
    std::string first;
    for (const char* name : {"a.bmp", "b.bmp", "c.png"}) {
        auto r = labtest::lab({"run", name, "--factor", "3", "--json"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        // The name is the first entry of the report, so cutting at the first comma removes the one
        // part that must differ between the files.
        const std::string report = labtest::without_timings(r.out.substr(r.out.find(','))); // past the name
        if (first.empty())
            first = report;
        EXPECT_EQ(report, first);
    }
}

TEST(PictureFormats, ReconstructionWrittenAsPngAndBmpHoldsOnePicture)
{
    TempDir dir;
    labtest::write_rgb_png(dir / "in.png", labtest::random_picture(9, 6, 7));
    ASSERT_EQ(labtest::lab({"run", "in.png", "--factor", "2", "--out", "r.png"}, dir.path).status, 0);
    ASSERT_EQ(labtest::lab({"run", "in.png", "--factor", "2", "--out", "r.bmp"}, dir.path).status, 0);
    io::Picture p, b;
    ASSERT_TRUE(io::read_picture((dir / "r.png").string(), p));
    ASSERT_TRUE(io::read_picture((dir / "r.bmp").string(), b));
    // Agreement alone could mean that both files are wrong in the same way, so the next lines also
    // compare them with a direct run of the scheme.
    EXPECT_EQ(p.bytes, b.bytes);
    io::Picture src;
    ASSERT_TRUE(io::read_picture((dir / "in.png").string(), src));
    EXPECT_EQ(p.bytes, tarvelon::lab::run_scheme(src.bytes, 9, 6, 2).reconstruction);
}

TEST(SchemeRun, FactorOfWeightZeroIsRefused)
{
    TempDir dir;
    labtest::spit(dir / "in.bmp", labtest::bottom_up_bmp(labtest::random_picture(4, 4, 3)));
    const auto r = labtest::lab({"run", "in.bmp", "--factor", "1", "--out", "o.bmp"}, dir.path);
    // The command line gets the refusal as status 2 with one line of error, and no output file is
    // left behind.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("weight 0"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.bmp"));
}

TEST(SchemeRun, EntropyOfLevels)
{
    using tarvelon::lab::entropy;
    std::array<std::uint64_t, 257> h{};
    // An empty histogram has a total of 0; the result has to be 0, not the NaN that dividing by
    // that total would give.
    EXPECT_EQ(entropy(h), 0.0);
    h[17] = 1000;
    EXPECT_EQ(entropy(h), 0.0);
    h[200] = 1000;
    // Two levels equally often cost one bit each. The counts themselves don't matter, only their
    // shares.
    EXPECT_DOUBLE_EQ(entropy(h), 1.0);
    h.fill(5);
    EXPECT_NEAR(entropy(h), std::log2(257.0), 1e-12);
    // Clears the fives first, or the other 253 levels would still count. Levels 0, 64, 128 and 192
    // then have a quarter each, and log2 4 = 2.
    h.fill(0);
    for (int i = 0; i < 4; ++i)
        h[static_cast<std::size_t>(i) * 64] = 3;
    EXPECT_NEAR(entropy(h), 2.0, 1e-12);
}

TEST(SchemeRun, FlatPictureCodesToOneLevelAndItsRowZeroRate)
{
    // Every value of rows 1.. lies on one level: the estimate is row 0 and
    // the bounds; the file holds its header, row 0 and a small codestream.
    io::Picture flat;
    flat.width = 8;
    flat.height = 5;
    flat.bytes.assign(3 * 8 * 5, 77);
    std::vector<std::uint8_t> file;
    // The last argument receives the coded file itself, so its size can be checked against the
    // reported bytes and rate.
    const auto r = tarvelon::lab::evaluate("flat", flat, 0, nullptr, {}, {}, &file);
    ASSERT_TRUE(r.error.empty());
    EXPECT_EQ(r.entropy, 0.0);
    // With an entropy of 0 the levels add nothing: (8 x 24 + 64) / 40 = 6.4 bits per pixel, where
    // 64 bits are the two bounds.
    EXPECT_DOUBLE_EQ(r.entropy_rate, (8.0 * 3 * 8 + 64) / (8 * 5));
    EXPECT_EQ(r.bytes, file.size());
    // Header and row 0 take 56 bytes, so the codestream for the one level must be between 1 and 39
    // bytes long.
    EXPECT_GT(file.size(), 32u + 24u);
    EXPECT_LT(file.size(), 32u + 24u + 40u);
    EXPECT_DOUBLE_EQ(r.rate, 8.0 * static_cast<double>(file.size()) / (8 * 5));
}

} // namespace
