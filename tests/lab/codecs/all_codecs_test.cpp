// Every codec the lab has, and each of AVIF's AV1 encoders, in one sweep with
// two generations: every row runs, keeps its file under its codec's
// extension, and the provenance names each library. SVT-AV1's encoders side
// by side, which its shared state once made crash.
#include "lab_support.hpp"

#include "lab/codecs/registry.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace codecs = tarvelon::lab::codecs;

TEST(AllCodecs, EveryCodecAndEncoderRunsInOneSweep)
{
    labtest::TempDir dir;
    // Even sides, which SVT-AV1 needs.
    ASSERT_TRUE(tarvelon::imageio::write_png((dir / "in.png").string(), codecs::from_rgb(labtest::sample_crop())));
    std::vector<std::string> args{"sweep", "in.png", "--factors", "2", "--generations", "2", "--keep", "k",
                                  "--csv", "s.csv", "--json", "s.json"};
    for (const codecs::Codec* c : codecs::all()) {
        std::string setting = c->name;
        if (c->takes_qualities)
            setting += ":50";
        args.insert(args.end(), {"--codec", setting});
    }
    args.insert(args.end(), {"--codec", "avif:50:codec=rav1e", "--codec", "avif:50:yuv=420,codec=svt"});
    const auto r = labtest::lab(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 2 * (1 + codecs::all().size() + 2));
    for (const auto& row : rows) {
        const std::string name = row.at("codec");
        SCOPED_TRACE(name + " " + row.at("options") + " generation " + row.at("generation"));
        EXPECT_EQ(row.at("error"), "");
        if (name == "scheme")
            continue;
        const codecs::Codec* c = codecs::find(name);
        ASSERT_TRUE(c);
        std::string kept = "in.";
        kept += name;
        if (c->takes_qualities)
            kept += "-q50";
        if (!row.at("options").empty())
            kept += "-" + row.at("options");
        std::replace(kept.begin(), kept.end(), ',', '-');
        if (row.at("generation") == "2")
            kept += "-gen2";
        kept += std::string(".") + c->extension;
        ASSERT_TRUE(fs::is_regular_file(dir / "k" / kept)) << kept;
        EXPECT_EQ(row.at("bytes"), std::to_string(fs::file_size(dir / "k" / kept)));
    }
    const std::string json = labtest::slurp(dir / "s.json");
    for (const char* library : {"\"libjpeg-turbo\": \"", "\"libwebp\": \"", "\"libjxl\": \"", "\"libavif\": \"",
                                "\"libopenjp2\": \"", "\"libheif\": \"", "\"libpng\": \""})
        EXPECT_NE(json.find(library), std::string::npos) << library;
    for (const char* encoder : {"\"libavif, aom v", "\"libavif, rav1e ", "\"libavif, svt v"})
        EXPECT_NE(json.find(encoder), std::string::npos) << encoder;
}

TEST(AllCodecs, APictureALibraryRefusesFailsItsRowAlone)
{
    // OpenJPEG needs 2^(resolutions - 1) pixels a side, SVT-AV1 even sides:
    // the small picture's rows fail, each in one line, and the others run.
    labtest::TempDir dir;
    ASSERT_TRUE(tarvelon::imageio::write_png((dir / "in.png").string(), codecs::from_rgb(labtest::sample_crop())));
    labtest::write_rgb_png(dir / "small.png", labtest::random_picture(40, 15, 3));
    const auto r = labtest::lab({"sweep", "small.png", "in.png", "--codec", "jp2:30:resolutions=7", "--codec",
                                 "avif:50:yuv=420,codec=svt", "--codec", "heic:50", "--csv", "s.csv"},
                                dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].at("error").rfind("libopenjp2: ", 0), 0u) << rows[0].at("error");
    EXPECT_EQ(rows[1].at("error"), "libavif: SVT-AV1 codes 4:2:0 of an even width and height only, not 40 x 15");
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].at("error"), "") << i;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("small.png with jp2 q30 resolutions=7: libopenjp2: "), std::string::npos) << r.err;
}

TEST(AllCodecs, SvtAv1RowsSideBySideNeitherCrashNorHang)
{
    // Many small rows on four threads open and close SVT-AV1 encoders at
    // once: without the lab holding them one at a time, most such runs
    // ended with SIGSEGV (or hung), so a few runs show it.
    labtest::TempDir dir;
    const codecs::RgbImage crop = labtest::sample_crop();
    std::vector<std::string> args{"sweep", "--codec", "avif:20,50,80:codec=svt,yuv=420", "--jobs", "4",
                                  "--csv", "s.csv"};
    constexpr std::uint32_t side = 64; // SVT-AV1's smallest
    for (std::uint32_t i = 0; i < 16; ++i) {
        codecs::RgbImage part{side, side, {}};
        const std::uint32_t x = (i % 8) * 7, y = (i / 8) * 16;
        for (std::uint32_t row = 0; row < side; ++row) {
            const auto* from = crop.rgb.data() + (std::size_t{y + row} * crop.width + x) * 3;
            part.rgb.insert(part.rgb.end(), from, from + 3 * side);
        }
        const std::string name = std::to_string(i).append(".png");
        ASSERT_TRUE(tarvelon::imageio::write_png((dir / name).string(), codecs::from_rgb(part)));
        args.push_back(name);
    }
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto r = labtest::lab(args, dir.path);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0) << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
        ASSERT_EQ(rows.size(), 48u);
        for (const auto& row : rows)
            EXPECT_EQ(row.at("error"), "") << row.at("picture") << " q" << row.at("quality");
    }
}

} // namespace
