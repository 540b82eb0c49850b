// Every codec the lab has, and each of AVIF's AV1 encoders, in one sweep with
// two generations: every row runs, keeps its file under its codec's
// extension, and the provenance names each library.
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

} // namespace
