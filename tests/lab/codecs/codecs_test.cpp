// The real codecs' rows against independent tools: each codec's own
// command-line decoder, ImageMagick's PSNR, scikit-image's SSIM and libjxl's
// Butteraugli API, on photographs from scikit-image's sample data.
#include "lab/codecs/registry.hpp"
#include "lab/run/evaluate.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <jxl/butteraugli.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
using labtest::TempDir;


// Asks the Python interpreter where scikit-image keeps its data and returns the path of `name`
// inside it. print() ends the path with a newline, so the output is cut at the first one. Whether
// the picture itself exists is left to the caller's copy to find out.
std::string photo(const std::string& name)
{
    const auto r = labtest::run({labtest::debian_python, "-c", "import skimage; print(skimage.data_dir)"});
    // A failing import lands here, so a machine without the package gets the install hint instead
    // of a puzzling copy error later.
    if (r.status != 0)
        throw std::runtime_error("scikit-image's sample data not found (install python3-skimage): " + r.err);
    return r.out.substr(0, r.out.find('\n')) + "/" + name;
}

// Reads a whole cell as a number. std::stod stops at the first character it cannot use, so "12.5x"
// would pass as 12.5; here `used` is 4 and the size 5, and it throws. An empty cell throws inside
// std::stod itself.
double number(const std::string& text)
{
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size())
        throw std::runtime_error("not a number: '" + text + "'");
    return v;
}

// Each codec's own decoder, to a file ImageMagick and scikit-image read.
struct Decoder {
    // Matched against the "codec" column of the CSV, so it has to be spelled as the lab writes it.
    const char* codec;
    const char* program;
    const char* package;
    // Appended to the decoded file's name. Several of these tools pick the output format by that
    // extension; djpeg takes it from -bmp, so the two have to agree there.
    const char* output; // extension
    // Gives the arguments that follow the program's name, in the order the tool wants them. The
    // lambdas capture nothing, which lets them convert to this plain function pointer.
    std::vector<std::string> (*args)(const std::string& in, const std::string& out);
};
// Every codec in the sweep but the scheme needs an entry here: the test that uses the table looks
// the codec up by name and takes the entry found without a further check.
const Decoder decoders[] = {
    {"jpeg", "djpeg", "libjpeg-turbo-progs", "bmp",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-bmp", "-outfile", out, in};
     }},
    {"webp", "dwebp", "webp", "png",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-quiet", in, "-o", out};
     }},
    {"jxl", "djxl", "libjxl-tools", "png",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{in, out};
     }},
    {"avif", "avifdec", "libavif-bin", "png",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{in, out};
     }},
    {"jp2", "opj_decompress", "libopenjp2-tools", "png",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"-quiet", "-i", in, "-o", out};
     }},
    {"heic", "heif-convert", "libheif-examples", "png",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{in, out};
     }},
};

// Butteraugli straight through libjxl's API, given linear-light floats (the
// lab hands it 8-bit sRGB): the same distance if both read the pictures alike.
std::array<double, 2> butteraugli_by_libjxl(const io::Picture& a, const io::Picture& b)
{
    // Turns a picture's bytes, bottom row first in B G R, into top-row-first R G B floats with the
    // sRGB curve undone. Byte 10 is 0.0392, on the straight part, and gives 0.0030; byte 128 is
    // 0.502 and gives about 0.216; 255 gives 1.
    auto linear = [](const io::Picture& p) {
        std::vector<float> out(p.bytes.size());
        const std::size_t row = 3 * std::size_t{p.width};
        for (std::size_t y = 0; y < p.height; ++y)
            for (std::size_t x = 0; x < p.width; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    // Flips the rows and the channels together. In a 2 x 2 picture a row is 6
                    // bytes, so the red of the top left pixel (y, x and c all 0) is read from byte
                    // (2 - 1 - 0) * 6 + 0 + 2 = 8. Rows are taken to follow each other without
                    // padding.
                    const double v = p.bytes[(p.height - 1 - y) * row + 3 * x + (2 - c)] / 255.0;
                    out[y * row + 3 * x + c] = static_cast<float>(
                        v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
                }
        return out;
    };
    const std::vector<float> fa = linear(a), fb = linear(b);
    // Three interleaved channels of native floats with no row alignment, which is how `linear`
    // packs them. The sizes passed below are in bytes, hence the 4 for each float.
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    // The deleters free the libjxl objects on every way out, the throw below included. `api` is
    // declared first so that it outlives `result`.
    const std::unique_ptr<JxlButteraugliApi, void (*)(JxlButteraugliApi*)> api(
        JxlButteraugliApiCreate(nullptr), JxlButteraugliApiDestroy);
    // The width and height of `a` are given for both pictures, so the caller has to pass two of
    // the same size.
    const std::unique_ptr<JxlButteraugliResult, void (*)(JxlButteraugliResult*)> result(
        JxlButteraugliCompute(api.get(), a.width, a.height, &format, fa.data(), fa.size() * 4,
                              &format, fb.data(), fb.size() * 4),
        JxlButteraugliResultDestroy);
    // libjxl reports failure by a null result, which the getters below must not be given.
    if (!result)
        throw std::runtime_error("libjxl's Butteraugli refused the pictures");
    // The maximum comes first and the 3-norm second; the caller unpacks them in that order.
    return {JxlButteraugliResultGetMaxDistance(result.get()),
            JxlButteraugliResultGetDistance(result.get(), 3)};
}

// One sweep of two photographs with every codec at three qualities (and the
// scheme at two factors), kept, shared by the tests below.
class CodecSweep : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the slow sweep is paid for
    // once. The exit status is not checked here: each test asserts it first and prints the sweep's
    // error output if it failed.
    static void SetUpTestSuite()
    {
        // The photographs are copied in so that the lab can be given bare names, which the
        // "picture" column and the names of the kept files are then compared with.
        dir = new TempDir;
        for (const char* name : {"coffee.png", "astronaut.png"})
            fs::copy_file(photo(name), *dir / name);
        // The order of the arguments fixes the order of the rows the tests index by: for each
        // picture two factors, then six codecs of three qualities, 20 rows in all. The jp2 numbers
        // are PSNRs in dB, on another scale than the 0 to 100 of the other codecs. Adding a codec
        // or a quality means changing the 20s, 40 and 36 below.
        ran = new labtest::Ran(labtest::lab(
            {"sweep", "coffee.png", "astronaut.png", "--factors", "0,2", "--codec", "jpeg:20,50,90",
             "--codec", "webp:20,50,90", "--codec", "jxl:20,50,90", "--codec", "avif:20,50,90",
             "--codec", "jp2:25,35,45", "--codec", "heic:20,50,90", "--butteraugli", "--keep", "kept", "--csv", "s.csv"},
            dir->path));
        rows = new std::vector<std::map<std::string, std::string>>(
            labtest::read_csv(labtest::slurp(*dir / "s.csv")));
    }
    // Runs once after the last test. If the set-up threw halfway, the pointers not yet filled are
    // still null and deleting them does nothing.
    static void TearDownTestSuite()
    {
        delete rows;
        delete ran;
        delete dir;
    }
    // Where the sweep ran, with s.csv and the "kept" directory. Tests add files of their own
    // (decoded pictures, alone.csv, run.png), so new names must not clash with the sweep's.
    static TempDir* dir;
    static labtest::Ran* ran;
    // One map a row, from column name to the cell's text, in the file's order. The tests share it
    // and only read it, which keeps them independent of the order they run in.
    static std::vector<std::map<std::string, std::string>>* rows;
};
TempDir* CodecSweep::dir = nullptr;
labtest::Ran* CodecSweep::ran = nullptr;
std::vector<std::map<std::string, std::string>>* CodecSweep::rows = nullptr;

// "coffee.png" gives "coffee", the part of a picture's name that its kept files begin with.
std::string stem(const std::string& picture)
{
    return fs::path(picture).stem().string();
}

TEST_F(CodecSweep, RowsInOrderWithTheirColumns)
{
    ASSERT_EQ(ran->status, 0) << ran->err;
    // Two pictures, each with 2 factors and 6 codecs at 3 qualities: 2 * (2 + 18) = 40.
    ASSERT_EQ(rows->size(), 2u * (2 + 6 * 3));
    const char* codecs[] = {"jpeg", "webp", "jxl", "avif", "jp2", "heic"};
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // The row's place within its picture: 0 and 1 are the scheme's, 2 to 19 the codecs' in
        // threes. Row 33 is the second picture's with k = 13, so (13 - 2) / 3 = 3 is avif and (13
        // - 2) % 3 = 2 its third quality, 90.
        const std::size_t k = i % 20;
        EXPECT_EQ(r.at("picture"), i < 20 ? "coffee.png" : "astronaut.png");
        EXPECT_EQ(r.at("error"), "");
        // Every rate measured, the scheme's that of its coded form's file,
        // whose order-0 estimate stays beside it.
        EXPECT_EQ(r.at("rate_kind"), "measured");
        const double pixels = std::stod(r.at("width")) * std::stod(r.at("height"));
        EXPECT_NEAR(std::stod(r.at("rate_bpp")), 8 * std::stod(r.at("bytes")) / pixels, 1e-4);
        if (k < 2) {
            EXPECT_EQ(r.at("codec"), "scheme");
            EXPECT_EQ(r.at("factor"), k == 0 ? "0" : "2");
            EXPECT_EQ(r.at("quality"), "");
            EXPECT_NE(r.at("entropy"), "");
            // The coded file has to beat the order-0 estimate on both photographs at both factors.
            EXPECT_GT(std::stod(r.at("entropy_bpp")), std::stod(r.at("rate_bpp")));
        } else {
            EXPECT_EQ(r.at("codec"), codecs[(k - 2) / 3]);
            // Index 4 is jp2, the one codec swept at qualities of its own.
            EXPECT_EQ(r.at("quality"), std::to_string((k - 2) / 3 == 4 ? std::array{25, 35, 45}[(k - 2) % 3]
                                                                         : std::array{20, 50, 90}[(k - 2) % 3]));
            // These columns describe the scheme alone, so a codec's row must leave them empty
            // rather than fill in a zero or a default.
            for (const char* empty :
                 {"factor", "weight", "max", "min", "range", "entropy", "psnr_transform", "entropy_bpp"})
                EXPECT_EQ(r.at(empty), "") << empty;
        }
        EXPECT_NE(r.at("butteraugli"), "");
        EXPECT_NE(r.at("butteraugli_3norm"), "");
    }
}

// Checks the rows in two stages: each kept file is sized, decoded by its own tool and measured by
// ImageMagick in the loop, then all pairs go to scikit-image and libjxl afterwards. The figures
// thus come from the file on disk and not from the lab's own decoding.
TEST_F(CodecSweep, KeptFilesAreTheRowsAndTheirOwnDecodersAgree)
{
    ASSERT_EQ(ran->status, 0) << ran->err;
    const std::string compare = labtest::need_program("compare", "imagemagick");
    struct Check {
        std::map<std::string, std::string> row;
        std::string original, decoded;
    };
    std::vector<Check> checks;
    for (const auto& r : *rows) {
        // What is kept for the scheme is a PNG of its reconstruction, which another test compares
        // with the output of "run".
        if (r.at("codec") == "scheme")
            continue;
        const Decoder& d = *std::find_if(std::begin(decoders), std::end(decoders),
                                         [&](const Decoder& d) { return r.at("codec") == d.codec; });
        // Only jpeg has a file extension that differs from the codec's name, as in
        // "coffee.jpeg-q50.jpg" beside "coffee.webp-q50.webp".
        const std::string ext = r.at("codec") == "jpeg" ? "jpg" : r.at("codec");
        const fs::path kept = *dir / "kept" /
                              (stem(r.at("picture")) + "." + r.at("codec") + "-q" + r.at("quality") + "." + ext);
        SCOPED_TRACE(kept.filename().string());
        ASSERT_TRUE(fs::is_regular_file(kept));
        // The rate is the kept file's: its bytes * 8 / pixels.
        const auto size = fs::file_size(kept);
        EXPECT_EQ(r.at("bytes"), std::to_string(size));
        const double pixels = number(r.at("width")) * number(r.at("height"));
        // The tolerance is just above 0.00005, the most that rounding to four decimals can move a
        // value.
        EXPECT_NEAR(number(r.at("rate_bpp")), 8.0 * static_cast<double>(size) / pixels, 0.00006);

        // The extension is added to the full kept name ("coffee.jpeg-q50.jpg.bmp"), so each
        // picture, codec and quality has its own file; all of them must still be there for the two
        // later stages.
        const std::string decoded = (*dir / (kept.filename().string() + "." + d.output)).string();
        std::vector<std::string> argv{labtest::need_program(d.program, d.package)};
        for (auto& a : d.args(kept.string(), decoded))
            argv.push_back(a);
        const auto dec = labtest::run(argv);
        ASSERT_EQ(dec.status, 0) << dec.err;
        // ImageMagick 6 prints the PSNR in dB on standard error; status 1: they differ.
        const std::string original = (*dir / r.at("picture")).string();
        // "null:" throws away the difference image, as only the metric is wanted. An exit status
        // of 2 would mean that compare itself failed, so the assertion on 1 also rules that out.
        const auto im = labtest::run({compare, "-metric", "PSNR", original, decoded, "null:"});
        ASSERT_EQ(im.status, 1) << im.err;
        // std::stod and not number(), since compare may print more after the figure, which
        // number() would reject.
        EXPECT_NEAR(number(r.at("psnr")), std::stod(im.err), 0.02) << im.err;
        checks.push_back({r, original, decoded});
    }
    // 2 pictures * 6 codecs * 3 qualities. Without this count, rows wrongly skipped above would go
    // unnoticed.
    ASSERT_EQ(checks.size(), 36u);

    // scikit-image's SSIM with the lab's settings, all pairs in one run.
    std::string script =
        "import sys, skimage.io as io\n"
        "from skimage.metrics import structural_similarity as ssim\n"
        "for a, b in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    print(ssim(io.imread(a)[..., :3], io.imread(b)[..., :3], gaussian_weights=True, sigma=1.5,\n"
        "               use_sample_covariance=False, data_range=255, channel_axis=2))\n";
    // With -c, sys.argv[0] is "-c" itself, so the paths start at 1: originals at the odd places
    // and decoded files at the even ones, which is how the script's two slices pair them.
    std::vector<std::string> argv{labtest::debian_python, "-c", script};
    for (const auto& c : checks) {
        argv.push_back(c.original);
        argv.push_back(c.decoded);
    }
    const auto sk = labtest::run(argv);
    ASSERT_EQ(sk.status, 0) << sk.err;
    // The script prints one value a pair in the order given, so reading them while walking
    // `checks` again matches each to its row. Too few values make the extraction fail, and the
    // assertion with it.
    std::istringstream values(sk.out);
    for (const auto& c : checks) {
        SCOPED_TRACE(c.decoded);
        double theirs = 0;
        ASSERT_TRUE(values >> theirs);
        EXPECT_NEAR(number(c.row.at("ssim")), theirs, 0.001);
    }

    // Butteraugli as libjxl gives it on the original and the decoder's output:
    // within 0.1 % (the two ways in agree to about 1e-7; the pictures handed
    // over bottom row first in B G R would be some 0.5 % off).
    for (const auto& c : checks) {
        SCOPED_TRACE(c.decoded);
        io::Picture a, b;
        ASSERT_TRUE(io::read_picture(c.original, a));
        ASSERT_TRUE(io::read_picture(c.decoded, b));
        const auto [max, norm3] = butteraugli_by_libjxl(a, b);
        // The tolerance is relative: a distance of 2 may differ by 0.002.
        EXPECT_NEAR(number(c.row.at("butteraugli")), max, 0.001 * max);
        EXPECT_NEAR(number(c.row.at("butteraugli_3norm")), norm3, 0.001 * norm3);
    }
}

// Compares each row with the next one of the same codec and picture, which works because a codec's
// qualities were given in rising order. Each group of three gives two comparisons, such as 20 to
// 50 and 50 to 90.
TEST_F(CodecSweep, HigherQualityGivesAHigherRateAndASmallerDistance)
{
    ASSERT_EQ(ran->status, 0) << ran->err;
    // Written as i + 1 < size, since size - 1 would wrap round to a huge number for an empty
    // table.
    for (std::size_t i = 0; i + 1 < rows->size(); ++i) {
        const auto &lo = (*rows)[i], &hi = (*rows)[i + 1];
        if (lo.at("codec") == "scheme" || lo.at("codec") != hi.at("codec") || lo.at("picture") != hi.at("picture"))
            continue;
        SCOPED_TRACE(lo.at("picture") + " " + lo.at("codec") + " q" + lo.at("quality") + " to q" + hi.at("quality"));
        EXPECT_GT(number(hi.at("rate_bpp")), number(lo.at("rate_bpp")));
        EXPECT_GT(number(hi.at("psnr")), number(lo.at("psnr")));
        // Only the 3-norm is held to this. The maximum is set by the single worst spot of a
        // picture and need not fall at each step.
        EXPECT_LT(number(hi.at("butteraugli_3norm")), number(lo.at("butteraugli_3norm")));
    }
}

// Shows that neither the codecs beside it nor the number of threads changes what the scheme
// reports.
TEST_F(CodecSweep, SchemeRowsAndReconstructionsAreTheSchemesAlone)
{
    ASSERT_EQ(ran->status, 0) << ran->err;
    // The same sweep without codecs, on one thread, gives the same scheme rows.
    const auto alone = labtest::lab({"sweep", "coffee.png", "astronaut.png", "--factors", "0,2",
                                     "--butteraugli", "--jobs", "1", "--csv", "alone.csv"},
                                    dir->path);
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Timings differ from run to run, so they are taken out of both tables before whole rows are
    // compared.
    const auto scheme = labtest::without_timings(labtest::read_csv(labtest::slurp(*dir / "alone.csv")));
    const auto all = labtest::without_timings(*rows);
    ASSERT_EQ(scheme.size(), 4u);
    // Maps the four rows of the small sweep to their places in the large one: i = 0, 1, 2, 3 go to
    // rows 0, 1, 20 and 21, the first two of each picture's 20.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(scheme[i], all[i / 2 * 20 + i % 2]) << i;
    // Their kept reconstructions are run's.
    for (const char* s : {"0", "2"}) {
        // run.png is written anew for each factor, so it has to be compared before the next turn.
        // The comparison is of whole files, not just of pixels.
        ASSERT_EQ(labtest::lab({"run", "coffee.png", "--factor", s, "--out", "run.png"}, dir->path).status, 0);
        EXPECT_EQ(labtest::slurp(*dir / "kept" / (std::string("coffee.scheme-s") + s + ".png")),
                  labtest::slurp(*dir / "run.png"))
            << s;
    }
}

TEST(Butteraugli, ZeroForIdenticalPicturesAndNotReportedBelowEightByEight)
{
    TempDir dir;
    fs::copy_file(photo("coffee.png"), dir / "a.png");
    const auto same = labtest::lab({"compare", "a.png", "a.png", "--butteraugli", "--json"}, dir.path);
    ASSERT_EQ(same.status, 0) << same.err;
    // The closing comma in the searched text matters: without it a value such as 0.01 for the
    // 3-norm would match as well.
    EXPECT_NE(same.out.find("\"butteraugli\": 0, \"butteraugli_3norm\": 0,"), std::string::npos) << same.out;
    // Lossless JPEG XL: nothing lost, no distance.
    const auto lossless = labtest::lab({"sweep", "a.png", "--codec", "jxl:100", "--butteraugli", "--csv", "l.csv"},
                                       dir.path);
    ASSERT_EQ(lossless.status, 0) << lossless.err;
    // No factors are given, so the codec's row is the table's first.
    const auto row = labtest::read_csv(labtest::slurp(dir / "l.csv")).at(0);
    EXPECT_EQ(row.at("psnr"), "inf");
    EXPECT_EQ(row.at("butteraugli"), "0.0000");

    // libjxl gives 0 for pictures under 8 pixels a side, whatever they hold:
    // not reported rather than read as identical.
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(labtest::random_picture(7, 20, 1)));
    // Another seed than b.bmp's, so the two pictures differ and a distance of 0 would be wrong for
    // them. At 7 x 20 one short side is enough to be under the limit.
    labtest::spit(dir / "c.bmp", labtest::bottom_up_bmp(labtest::random_picture(7, 20, 2)));
    const auto small = labtest::lab({"run", "b.bmp", "--factor", "0", "--butteraugli"}, dir.path);
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_NE(small.out.find("Butteraugli     not reported (smaller than 8 x 8)"), std::string::npos) << small.out;
    const auto json = labtest::lab({"compare", "b.bmp", "c.bmp", "--butteraugli", "--json"}, dir.path);
    EXPECT_NE(json.out.find("\"butteraugli\": null"), std::string::npos) << json.out;
}

TEST(CodecUsage, BadSettingsAreStatusTwoWithNothingWritten)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(16, 16, 1)));
    // The copy in the subdirectory has the stem "a" too, for the case of two pictures whose kept
    // files would share names.
    fs::create_directory(dir / "b");
    labtest::spit(dir / "b/a.bmp", labtest::bottom_up_bmp(labtest::random_picture(16, 16, 2)));
    // Each entry is appended to one sweep command that is valid but for having neither factors nor
    // codecs. Duplicates are found after ranges and defaults are filled in: 40-60/10 is 40, 50 and
    // 60 and so repeats jpeg:50, and effort=7 is the same setting as a plain jxl:50.
    const std::vector<std::vector<std::string>> cases = {
        {"--codec", "png:50"},    {"--codec", "jpeg:101"}, {"--codec", "jpeg"},
        {"--codec", "jpeg:"},     {"--codec", "jpeg:50-40"}, {"--codec", ":50"},
        {"--codec", "webp:-1"},   {"--codec", "avif:1,,2"}, {"--factors", "2", "--codec", "JPEG:50"},
        {"--factors", "", "--codec", "jpeg:50"},
        {},                        // neither factors nor codecs
        {"--codec", "jpeg:50", "--plot", "p.svg"}, // a plot of factors without factors
        {"--codec", "jpeg:50", "b/a.bmp"},         // two pictures whose kept files share names
        {"--codec", "jxl:50:effort=10"},           // a value out of the key's range
        {"--codec", "jpeg:50:colour=1"},           // a key the codec has not
        {"--codec", "avif:50:yuv=422,speed=4"},
        {"--codec", "avif:50:codec=svt"},          // keys the library refuses together
        {"--codec", "heic:50:chroma=422,lossless=1"},
        {"--codec", "jp2:30:tile=100"},
        {"--codec", "heic:50:preset=fastest"},
        {"--factors", "2", "--generations", "0"},
        {"--codec", "webp:50:method=6,method=6"},
        {"--codec", "png:50"},                     // a lossless codec takes no qualities
        {"--codec", "webpll:level=9"},             // keys after the second colon
        {"--codec", "jpeg:50,50"},                 // duplicated settings
        {"--codec", "jpeg:50", "--codec", "jpeg:40-60/10"},
        {"--codec", "jxl:50", "--codec", "jxl:50:effort=7"},
        {"--codec", "jpeg:50", "webp:50"},         // a second setting without its --codec
        {"--codec", "jpeg:10-90/0"},
        {"--factors", "2,2"},
        {"--factors", "9-2"},
    };
    for (const auto& extra : cases) {
        // All output options are present in every case, so that each kind of output has the chance
        // to be written too early.
        std::vector<std::string> args{"sweep", "a.bmp", "--keep", "k", "--csv", "s.csv", "--rd-plot", "r.svg"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string joined;
        for (const auto& a : extra)
            joined += a + " ";
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2) << joined;
        // A single line of error: one clear reason, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << ": " << r.err;
        EXPECT_EQ(r.out, "") << joined;
        // The directory is shared by all the cases, so a file left behind by one also fails those
        // after it; the first case reported is the one to look at.
        for (const char* out : {"k", "s.csv", "r.svg", "p.svg"})
            EXPECT_FALSE(fs::exists(dir / out)) << joined << out;
    }
}

TEST(CodecLimits, APictureACodecCannotTakeFailsThatRowOnly)
{
    // WebP stops at 16383 pixels a side, libjpeg at 65500: rows of one pixel
    // each are enough to cross both.
    TempDir dir;
    // 16384 is one pixel above WebP's limit and well within libjpeg's, while 65536 is above both.
    // That gives one failure for the first picture and two for the second.
    labtest::spit(dir / "wide.bmp", labtest::bottom_up_bmp(labtest::random_picture(16384, 1, 1)));
    labtest::spit(dir / "wider.bmp", labtest::bottom_up_bmp(labtest::random_picture(65536, 1, 2)));
    const auto r = labtest::lab({"sweep", "wide.bmp", "wider.bmp", "--factors", "0", "--codec", "webp:50",
                                 "--codec", "jpeg:50", "--csv", "s.csv", "--keep", "k"},
                                dir.path);
    // Status 1 is for rows that failed in a sweep that otherwise ran, as against 2 for a command
    // line that is refused.
    EXPECT_EQ(r.status, 1) << r.err;
    // One line for each failed row: wide with webp, wider with webp and wider with jpeg.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_NE(r.err.find("tarvelon-lab: wide.bmp with webp q50: libwebp: bad picture dimensions"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tarvelon-lab: wider.bmp with jpeg q50: libjpeg-turbo: "), std::string::npos) << r.err;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 6u);
    const bool fails[] = {false, true, false, false, true, true}; // scheme, webp, jpeg per picture
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // A failed row stays in the table with its reason in "error" and its measurements empty; a
        // row that ran is the reverse.
        EXPECT_EQ(rows[i].at("error").empty(), !fails[i]) << rows[i].at("error");
        EXPECT_EQ(rows[i].at("psnr").empty(), fails[i]);
        EXPECT_EQ(rows[i].at("bytes").empty(), fails[i]);
    }
    EXPECT_TRUE(fs::exists(dir / "k/wide.jpeg-q50.jpg"));
    EXPECT_FALSE(fs::exists(dir / "k/wide.webp-q50.webp"));
    // The printed table has a line for each of the six rows, failed ones included, and one line
    // more.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 6) << r.out;
}

// Which settings are lossless, by each codec's word; and a row of one whose
// file does not decode to the picture exactly has failed, saying by how much.
TEST(LosslessRows, TheCodecsSayWhichAndARowThatIsNotExactFails)
{
    namespace codecs = tarvelon::lab::codecs;
    // The quality stands beside the setting because it is passed on by itself; -1 is used for the
    // codecs that take none. The pairs show what tips the answer: jp2 is lossless at 0 as a PSNR
    // but at 1 as a ratio, and irreversible=1 rules it out even at 0.
    const struct {
        const char* setting;
        int quality;
        bool lossless;
    } cases[] = {
        {"png", -1, true},           {"webpll", -1, true},          {"jxl:100", 100, true},
        {"jxl:99", 99, false},       {"jp2:0", 0, true},            {"jp2:1", 1, false},
        {"jp2:1:mode=ratio", 1, true}, {"jp2:2:mode=ratio", 2, false}, {"jp2:0:irreversible=1", 0, false},
        {"heic:50:lossless=1", 50, true}, {"heic:100", 100, false}, {"avif:100", 100, false},
        {"jpeg:100", 100, false},    {"webp:100", 100, false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto s = codecs::parse_setting(c.setting, why);
        ASSERT_TRUE(s) << why;
        EXPECT_EQ(codecs::lossless(*s->codec, c.quality, s->options()), c.lossless) << c.setting;
    }
    std::string why;
    // No picture or single quality is passed here: the answer rests on the codec and its options
    // alone, and heic's lossless=1 changes it although the setting names a quality.
    EXPECT_FALSE(codecs::lossy_qualities(*codecs::find("png"), {}));
    EXPECT_FALSE(codecs::lossy_qualities(*codecs::find("heic"),
                                         codecs::parse_setting("heic:50:lossless=1", why)->options()));

    // A codec that calls its quality 100 lossless and changes one sample by
    // `off` on the way back.
    static int off = 0;
    // The "file" is just the samples with no header, so the decoder cannot read the size from it
    // and has 4 x 3 written in; the picture below must keep that size.
    const auto encode = [](const codecs::RgbImage& image, int, const codecs::Options&) {
        return codecs::Encoded{image.rgb, {}};
    };
    const auto decode = [](std::span<const std::uint8_t> bytes) {
        codecs::Decoded d{{4, 3, {bytes.begin(), bytes.end()}}, {}};
        // Sample 5 is the blue of the second pixel. The cast wraps at 256, so a sample of 254 or
        // 255 would come out as 0 or 1, off by 254 and not 2: the expected message depends on the
        // picture's seed.
        d.image.rgb[5] = static_cast<std::uint8_t>(d.image.rgb[5] + off);
        return d;
    };
    const codecs::Codec fake{"fake", "raw", true, encode, decode, {}, nullptr,
                             [](int quality, const codecs::Options&) { return quality == 100; }};
    const io::Picture pic = labtest::random_picture(4, 3, 1);
    // The same damage of 2 is an error at quality 100, which the codec calls lossless, and
    // ordinary loss at 90. The first row shows that an exact decode at 100 passes.
    const struct {
        int quality, off;
        std::string error;
    } rows[] = {{100, 0, ""}, {100, 2, "not lossless: the file decodes with samples off by up to 2"}, {90, 2, ""}};
    for (const auto& r : rows) {
        // Has to be set before the call, as the decoder reads it while the row is evaluated.
        off = r.off;
        const auto row = tarvelon::lab::evaluate_codec("p", pic, {&fake, {r.quality}, {}}, r.quality);
        EXPECT_EQ(row.error, r.error) << r.quality << " " << r.off;
    }
}

TEST(RdPlot, EveryRowThatRanIsOnePointInEachPanelLinkedToItsRow)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(24, 20, 1)));
    labtest::write_rgb_png(dir / "b.png", labtest::random_picture(20, 24, 2));
    for (const bool butteraugli : {false, true}) {
        SCOPED_TRACE(butteraugli ? "with Butteraugli" : "without");
        std::vector<std::string> args{"sweep", "a.bmp", "b.png", "--factors", "0-2", "--codec", "jpeg:50,90",
                                      "--codec", "jxl:100", "--rd-plot", "rd.svg"};
        if (butteraugli)
            args.push_back("--butteraugli");
        const auto r = labtest::lab(args, dir.path);
        // The failing factor makes the status 1, yet the plot must still be written for the rows
        // that ran.
        EXPECT_EQ(r.status, 1) << r.err; // factor 1
        const std::string svg = labtest::slurp(dir / "rd.svg");
        // PSNR, SSIM and SSIMULACRA 2 have a panel each, and Butteraugli's 3-norm adds the fourth
        // when it is asked for.
        const std::size_t panels = butteraugli ? 4 : 3;
        // Rows per picture: factors 0, 1, 2, jpeg 50, 90, jxl 100. Factor 1 fails;
        // lossless JPEG XL has no finite PSNR or Butteraugli 3-norm above 0 (the
        // logarithmic axis), only its SSIM and SSIMULACRA 2.
        for (std::size_t i = 0; i < 12; ++i) {
            const std::string n = std::to_string(i);
            // Rows 0 to 5 are the first picture's and 6 to 11 the second's. Rows 1 and 7 (factor
            // 1) want no point, 5 and 11 (lossless JPEG XL) want two, and the others one in each
            // panel.
            const std::size_t want = i % 6 == 1 ? 0 : i % 6 == 5 ? 2 : panels;
            std::size_t got = 0;
            // The quote after the number ends the match, so that looking for row 1 does not also
            // count rows 10 and 11.
            const std::string point = "<a href=\"#row-" + n + "\"><circle class=\"point\" data-row=\"" + n + "\"";
            for (auto at = svg.find(point); at != std::string::npos; at = svg.find(point, at + 1))
                ++got;
            EXPECT_EQ(got, want) << "row " << n;
        }
        // Every rate measured: no series drawn as an estimate.
        EXPECT_NE(svg.find(">scheme</text>"), std::string::npos);
        EXPECT_EQ(svg.find("stroke-dasharray"), std::string::npos);
        EXPECT_EQ(svg.find("Butteraugli") != std::string::npos, butteraugli);
        // Python's parser stops with an error, and so a status other than 0, if the SVG is not
        // well-formed XML; the text searches above would not notice that.
        const auto xml = labtest::run(
            {labtest::debian_python, "-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
             (dir / "rd.svg").string()});
        EXPECT_EQ(xml.status, 0) << xml.err;
    }
}

} // namespace
