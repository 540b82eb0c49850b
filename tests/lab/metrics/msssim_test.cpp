// MS-SSIM against an independent numpy reference that follows the common
// PyTorch implementation (tests/lab/metrics/msssim_reference.py), on photographs
// and on odd sizes; its edge cases on their own.
#include "lab/codecs/registry.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/msssim.hpp"
#include "distorted.hpp"
#include "lab_support.hpp"
#include "vector_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

namespace io = tarvelon::imageio;
namespace codecs = tarvelon::lab::codecs;
using labtest::TempDir;
using tarvelon::lab::msssim;
using tarvelon::lab::msssim_channels;


// The w x h pixels at the picture's left, from its bottom row up.
io::Picture crop(const io::Picture& p, std::uint32_t w, std::uint32_t h)
{
    io::Picture out;
    out.width = w;
    out.height = h;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows lie one after another, three bytes a pixel with no padding: in a picture 451 wide,
        // row 2 starts at byte 3 * 2 * 451 = 2706, and a crop 161 wide takes 483 bytes from there.
        // w and h must not exceed the picture's own sides.
        const auto* row = p.bytes.data() + 3 * std::size_t{y} * p.width;
        out.bytes.insert(out.bytes.end(), row, row + 3 * std::size_t{w});
    }
    return out;
}

// The picture after one trip through the lab's own JPEG codec. The codec works on RGB, so the
// bytes are converted on the way in and back on the way out. An error from either half throws,
// which ends the test that asked.
io::Picture jpeg(const io::Picture& p, int quality)
{
    const codecs::Codec* c = codecs::find("jpeg");
    const auto e = c->encode(codecs::to_rgb(p), quality, codecs::Setting{c, {quality}, {}}.options());
    const auto d = c->decode(e.bytes);
    if (!e.error.empty() || !d.error.empty())
        throw std::runtime_error("jpeg: " + e.error + d.error);
    return codecs::from_rgb(d.image);
}

io::Picture noisy(io::Picture p, int amplitude, std::uint32_t seed)
{
    // A fixed seed gives the same noise on each run, and the raw generator's sequence is set by
    // the C++ standard, where a distribution's results would vary between libraries.
    std::mt19937 rng(seed);
    // With amplitude 40 the remainder runs from 0 to 80, so the change is -40 to 40. The remainder
    // is cast to int so that a sum below 0 stays negative and clamps to 0; 250 + 40 clamps to 255
    // and does not wrap to 34.
    for (auto& v : p.bytes)
        v = static_cast<std::uint8_t>(
            std::clamp<int>(v + static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude, 0, 255));
    return p;
}

io::Picture inverted(io::Picture p)
{
    for (auto& v : p.bytes)
        v = static_cast<std::uint8_t>(255 - v);
    return p;
}

// The reference's mean and channels (R G B), through BMP files.
std::optional<std::array<double, 4>> reference(const io::Picture& a, const io::Picture& b)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(a));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(b));
    const auto r = labtest::run({labtest::debian_python, TARVELON_MSSSIM_REFERENCE, (dir / "a.bmp").string(),
                                 (dir / "b.bmp").string()});
    if (r.status != 0)
        throw std::runtime_error("the numpy reference failed (install python3-numpy): " + r.err);
    // A script that ran well and has no score to give prints this word, which keeps "no value"
    // apart from a failed run, thrown above.
    if (r.out == "none\n")
        return std::nullopt;
    std::istringstream in(r.out);
    std::array<double, 4> v{};
    for (auto& x : v)
        in >> x;
    // A failed read leaves the stream failed, so this one check after the loop covers all four
    // numbers: output with only two of them throws too.
    if (!in)
        throw std::runtime_error("the numpy reference printed: " + r.out);
    return v;
}

std::string photo(const std::string& name)
{
    return std::string("/usr/lib/python3/dist-packages/skimage/data/") + name;
}

struct Case {
    const char* what;
    std::string source;
    std::uint32_t w, h; // a crop; 0: the whole picture
    // A plain function pointer: the lambdas that fill it must capture nothing, so each has its
    // quality or its amplitude and seed written in its body.
    io::Picture (*distort)(const io::Picture&);
};

TEST(MsSsim, AgreesWithTheNumpyReferenceOfPytorchsConventions)
{
    const auto jpeg30 = [](const io::Picture& p) { return jpeg(p, 30); };
    const auto jpeg80 = [](const io::Picture& p) { return jpeg(p, 80); };
    const auto noise = [](const io::Picture& p) { return noisy(p, 40, 7); };
    const auto negative = [](const io::Picture& p) { return inverted(p); };
    const Case cases[] = {
        {"chelsea, JPEG 30", TARVELON_SAMPLE, 0, 0, jpeg30},
        {"chelsea, noise", TARVELON_SAMPLE, 0, 0, noise},
        {"astronaut, JPEG 30", photo("astronaut.png"), 0, 0, jpeg30},
        {"coffee, JPEG 80", photo("coffee.png"), 0, 0, jpeg80},
        {"motorcycle, JPEG 30", photo("motorcycle_left.png"), 0, 0, jpeg30},
        // Odd sides at one scale or another: 161 -> 81 -> 41 -> 21 -> 11 (the
        // fewest), 333 -> 167 -> 84, 211 -> 106 -> 53 -> 27 -> 14.
        {"161 x 161, JPEG 30", TARVELON_SAMPLE, 161, 161, jpeg30},
        {"333 x 211, noise", TARVELON_SAMPLE, 333, 211, noise},
        {"200 x 177, JPEG 30", photo("astronaut.png"), 200, 177, jpeg30},
        {"451 x 299, JPEG 80", TARVELON_SAMPLE, 451, 299, jpeg80},
        // Negative contrast-structure terms: clamped at 0.
        {"chelsea, inverted", TARVELON_SAMPLE, 0, 0, negative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io::Picture a = labtest::read_photo(c.source);
        if (c.w)
            a = crop(a, c.w, c.h);
        // Distorted after the crop, so that both pictures have the same size and the JPEG is made
        // of the cropped pixels alone.
        const io::Picture b = c.distort(a);
        const auto want = reference(a, b);
        // Each case above is large enough for five scales, so "none" from the reference is a
        // failure here. It must stop the test, as the value is dereferenced below.
        ASSERT_TRUE(want);
        const auto got = msssim(a.bytes, b.bytes, a.width, a.height);
        const auto channels = msssim_channels(a.bytes, b.bytes, a.width, a.height);
        ASSERT_TRUE(got && channels);
        EXPECT_NEAR(*got, (*want)[0], 1e-4);
        // The reference's slot 0 is the mean, so its channels start at 1: channel 0 (B) is
        // compared with slot 3, 1 (G) with slot 2 and 2 (R) with slot 1.
        for (int ch = 0; ch < 3; ++ch) // B G R against R G B
            EXPECT_NEAR((*channels)[static_cast<std::size_t>(ch)], (*want)[static_cast<std::size_t>(3 - ch)], 1e-4);
        std::printf("%-22s lab %.12f reference %.12f difference %.1e\n", c.what, *got, (*want)[0],
                    *got - (*want)[0]);
    }
}

TEST(MsSsim, NoneAtOrBelowTheSmallestSideThatHoldsFiveScales)
{
    const io::Picture big = labtest::read_photo(TARVELON_SAMPLE);
    // The limit itself as the width, then as the height, then far below it. Halved four times, 160
    // gives 80, 40, 20 and 10, one short of the 11 that 161 ends with. The first pair spells out
    // its type, from which the braces after it take theirs.
    for (const auto& [w, h] : {std::pair{160u, 300u}, {451u, 160u}, {20u, 20u}}) {
        const io::Picture a = crop(big, w, h);
        const io::Picture b = noisy(a, 10, 1);
        EXPECT_FALSE(msssim(a.bytes, b.bytes, w, h)) << w << " x " << h;
        EXPECT_EQ(tarvelon::lab::msssim_none_reason(w, h),
                  "the smaller side, " + std::to_string(std::min(w, h)) + ", is not above 160");
        EXPECT_FALSE(reference(a, b)) << w << " x " << h;
    }
    EXPECT_EQ(tarvelon::lab::msssim_none_reason(161, 161), "");
}

TEST(MsSsim, IdenticalPicturesGiveOneAndThreadsChangeNoBit)
{
    const io::Picture a = labtest::read_photo(TARVELON_SAMPLE);
    const auto same = msssim(a.bytes, a.bytes, a.width, a.height);
    ASSERT_TRUE(same);
    // Exactly 1, with no tolerance: the line below needs 1 - value to be 0, whose logarithm makes
    // the decibels infinite.
    EXPECT_EQ(*same, 1.0);
    EXPECT_TRUE(std::isinf(tarvelon::lab::msssim_db(*same)));
    // -10 * log10(1 - 0.99) is 20, but for the rounding of 0.99 in binary.
    EXPECT_NEAR(tarvelon::lab::msssim_db(0.99), 20.0, 1e-12);

    const io::Picture b = jpeg(a, 30);
    const auto one = msssim(a.bytes, b.bytes, a.width, a.height, 1);
    // Without this, two empty results would compare equal in the loop below and the test would
    // pass with nothing measured.
    ASSERT_TRUE(one);
    for (const unsigned threads : {2u, 5u, 16u})
        EXPECT_EQ(msssim(a.bytes, b.bytes, a.width, a.height, threads), one) << threads;
}

TEST(MsSsim, EveryInstructionSetGivesTheSameBits)
{
    // An odd width, so that the vector loops' remainders run too.
    const io::Picture a = crop(labtest::read_photo(TARVELON_SAMPLE), 449, 300);
    const io::Picture b = noisy(jpeg(a, 30), 3, 5);
    std::vector<std::array<double, 3>> ms;
    std::vector<double> ssim;
    labtest::for_each_vector_target([&](const char*) {
        ms.push_back(*msssim_channels(a.bytes, b.bytes, a.width, a.height));
        ssim.push_back(*tarvelon::lab::measure(a.bytes, b.bytes, a.width, a.height).ssim);
    });
    // Entry i of both lists comes from the same instruction set, and each is held to the first
    // one's bits. With a single set there is nothing to compare.
    for (std::size_t i = 1; i < ms.size(); ++i) {
        EXPECT_EQ(ms[i], ms[0]);
        EXPECT_EQ(ssim[i], ssim[0]);
    }
}

// Asked for together, the SSIM comes from MS-SSIM's first scale: both must be
// the bits each gives alone, on sizes whose window rows fill the bands or end
// in part of one (300 - 10 rows: four and a half of the SSIM's bands of 64),
// on any number of threads; and where MS-SSIM has no windows (too small,
// identical pictures) the SSIM is still there.
TEST(MsSsim, TheSsimItsFirstScaleGivesIsTheSsimsOwn)
{
    using tarvelon::lab::measure;
    using tarvelon::lab::MeasureOptions;
    const io::Picture sample = labtest::read_photo(TARVELON_SAMPLE);
    // Window rows are the height less 10: 202 gives 192, exactly three bands of 64; 235 gives 225,
    // three bands and 33 rows; 161 gives 151, two and 23. 300 x 90 is the size too small for
    // MS-SSIM.
    for (const auto& [w, h] : {std::pair{451u, 300u}, {200u, 202u}, {333u, 235u}, {161u, 161u}, {300u, 90u}}) {
        const io::Picture a = crop(sample, w, h);
        for (const io::Picture& b : {jpeg(a, 30), noisy(a, 20, 3), a}) {
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", threads " +
                             std::to_string(threads));
                MeasureOptions both, ssim_only, msssim_only;
                both.threads = ssim_only.threads = msssim_only.threads = threads;
                // The other costly metrics are off in all three, so that the sets differ only in
                // whether SSIM, MS-SSIM or both are asked for.
                both.ssimulacra2 = ssim_only.ssimulacra2 = msssim_only.ssimulacra2 = false;
                both.ciede2000 = ssim_only.ciede2000 = msssim_only.ciede2000 = false;
                ssim_only.msssim = false;
                msssim_only.ssim = false;
                const auto m = measure(a.bytes, b.bytes, w, h, both);
                const auto s = measure(a.bytes, b.bytes, w, h, ssim_only);
                const auto ms = measure(a.bytes, b.bytes, w, h, msssim_only);
                ASSERT_TRUE(m.ssim && s.ssim);
                EXPECT_EQ(*m.ssim, *s.ssim);
                // Compared as optionals, so that a missing value must be missing in both. The size
                // alone decides whether there is one: identical pictures have it too.
                EXPECT_EQ(m.msssim, ms.msssim);
                EXPECT_EQ(m.msssim.has_value(), std::min(w, h) > 160);
                EXPECT_EQ(m.mse, s.mse);
                EXPECT_EQ(m.max_error, s.max_error);
                // A metric that was not asked for is left empty, not zero.
                EXPECT_FALSE(ms.ssim);
            }
        }
    }
}

// What compare, run and sweep say: the value, its decibels, and the reason
// when there is none.
TEST(MsSsim, InCompareRunAndSweepWithItsDecibels)
{
    TempDir dir;
    const io::Picture a = labtest::read_photo(TARVELON_SAMPLE);
    const io::Picture b = jpeg(a, 30);
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(a));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(b));
    labtest::spit(dir / "small.bmp", labtest::bottom_up_bmp(crop(a, 200, 160)));
    const double v = *msssim(a.bytes, b.bytes, a.width, a.height);
    // Worked out here and not taken from msssim_db, so that the commands' decibels are checked
    // against the formula itself. It needs a value below 1, which the JPEG's losses give.
    const double db = -10 * std::log10(1 - v);
    char line[128];
    std::snprintf(line, sizeof line, "MS-SSIM         %.6f (%.3f dB)\n", v, db);

    const auto text = labtest::lab({"compare", "a.bmp", "b.bmp"}, dir.path);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
    const auto json = labtest::lab({"compare", "a.bmp", "b.bmp", "--json"}, dir.path);
    // The closing quote in the key keeps this from finding "msssim_db". The key, colon and space
    // are 10 characters, and 13 for the decibels below, which is where each number starts.
    const auto at = json.out.find("\"msssim\": ");
    ASSERT_NE(at, std::string::npos) << json.out;
    // Equal to the last bit: the JSON must print enough digits for the double to be read back
    // unchanged.
    EXPECT_EQ(std::stod(json.out.substr(at + 10)), v);
    const auto db_at = json.out.find("\"msssim_db\": ");
    ASSERT_NE(db_at, std::string::npos) << json.out;
    EXPECT_NEAR(std::stod(json.out.substr(db_at + 13)), db, 1e-12);

    const auto same = labtest::lab({"compare", "a.bmp", "a.bmp", "--json"}, dir.path);
    // The decibels of identical pictures are infinite, which JSON has no number for, so they are
    // null beside a value of 1.
    EXPECT_NE(same.out.find("\"msssim\": 1, \"msssim_db\": null"), std::string::npos) << same.out;
    const auto small = labtest::lab({"compare", "small.bmp", "small.bmp"}, dir.path);
    // The picture is compared with itself, yet the size is what counts: no value of 1 is reported.
    EXPECT_NE(small.out.find("MS-SSIM         not reported (the smaller side, 160, is not above 160)\n"),
              std::string::npos)
        << small.out;

    const auto run = labtest::lab({"run", "a.bmp", "--factor", "0", "--json"}, dir.path);
    EXPECT_NE(run.out.find("\"msssim\": "), std::string::npos) << run.out;

    const auto sweep = labtest::lab({"sweep", "a.bmp", "small.bmp", "--factors", "0", "--csv", "s.csv",
                                     "--json", "s.json"},
                                    dir.path);
    // A picture too small for MS-SSIM does not make the sweep fail: it keeps its row, after the
    // first picture's.
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    EXPECT_NE(sweep.out.find("MS-SSIM  MS-dB"), std::string::npos) << sweep.out;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].at("msssim"), "");
    // The value is read back from the cell's text, and the logarithm magnifies what printing
    // rounded off: where 1 - value is 0.01, a change of 1e-6 in the value moves the decibels by
    // about 4e-4.
    EXPECT_NEAR(std::stod(rows[0].at("msssim_db")), -10 * std::log10(1 - std::stod(rows[0].at("msssim"))),
                2e-3);
    EXPECT_EQ(rows[1].at("msssim"), ""); // 200 x 160: no value, and no decibels
    EXPECT_EQ(rows[1].at("msssim_db"), "");
    // The small picture again: null in the JSON where the CSV has empty cells.
    EXPECT_NE(labtest::slurp(dir / "s.json").find("\"msssim\": null, \"msssim_db\": null"),
              std::string::npos);
}

} // namespace
