// Where results came from: each library's version as the library gives it
// (held against its header's, the build's view of the same library), and the
// provenance object as valid JSON that names every setting the run used.
#include "lab/codecs/avif.hpp"
#include "lab/codecs/heic.hpp"
#include "lab/codecs/jp2.hpp"
#include "lab/codecs/jpeg.hpp"
#include "lab/codecs/jxl.hpp"
#include "lab/codecs/webp.hpp"
#include "lab/results/provenance.hpp"
#include "lab_support.hpp"

#include <avif/avif.h>
#include <gtest/gtest.h>
#include <jxl/version.h>
#include <libheif/heif_version.h>
#include <opj_config.h>
#include <png.h>


namespace {

namespace lab = tarvelon::lab;
namespace codecs = tarvelon::lab::codecs;

using labtest::whole_match;

// The versions are held to different standards. The libjxl, libavif, OpenJPEG, libheif and libpng
// ones must agree with their headers' macros, while webp, jpeg and the AV1 encoders are checked
// for the shape of the text alone.
TEST(Provenance, LibraryVersionsAreTheLibrariesOwn)
{
    // Built from the header's macros and used twice: against the codec's own function here and
    // against the provenance's library list further down, so both ways of asking must give the
    // same text.
    const std::string jxl = std::to_string(JPEGXL_MAJOR_VERSION) + "." + std::to_string(JPEGXL_MINOR_VERSION) +
                            "." + std::to_string(JPEGXL_PATCH_VERSION);
    EXPECT_EQ(codecs::jxl_library_version(), jxl);
    const std::string avif = std::to_string(AVIF_VERSION_MAJOR) + "." + std::to_string(AVIF_VERSION_MINOR) + "." +
                             std::to_string(AVIF_VERSION_PATCH);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // " (" belongs to the prefix: without it an expected 1.0.1 would also accept 1.0.10.
    EXPECT_EQ(codecs::avif_library_version().rfind(avif + " (", 0), 0u) << codecs::avif_library_version();
    EXPECT_NE(codecs::avif_library_version().find("aom"), std::string::npos); // the AV1 encoder it runs
    // The pattern takes a version with or without a leading v, needs three numbers, and lets
    // further text follow them.
    for (const char* encoder : {"aom", "rav1e", "svt"}) // each with its version, as avifenc -V says it
        EXPECT_TRUE(whole_match(codecs::avif_encoder_version(encoder), std::string(encoder) + " v?[0-9]+\\.[0-9]+\\.[0-9]+.*"))
            << codecs::avif_encoder_version(encoder);
    EXPECT_EQ(codecs::jp2_library_version(), std::to_string(OPJ_VERSION_MAJOR) + "." +
                                                 std::to_string(OPJ_VERSION_MINOR) + "." +
                                                 std::to_string(OPJ_VERSION_BUILD));
    // libheif's own version, then the HEVC encoder and decoder it found.
    EXPECT_TRUE(whole_match(codecs::heic_library_version(), std::string(LIBHEIF_VERSION) + " \\(x265 .*; .*\\)"))
        << codecs::heic_library_version();
    EXPECT_TRUE(whole_match(codecs::webp_library_version(), "[0-9]+\\.[0-9]+\\.[0-9]+"))
        << codecs::webp_library_version();
    EXPECT_TRUE(whole_match(codecs::jpeg_library_version(), "[0-9]+\\.[0-9]+\\.[0-9]+, compile-time"))
        << codecs::jpeg_library_version();

    // With no factors, settings or texts the libraries must still be listed: the list does not
    // depend on which codecs a run uses.
    const lab::Provenance p = lab::provenance({}, {}, {}, {}, 0);
    std::map<std::string, std::string> libs;
    // Keyed by name, so two entries of one name would collapse into one and the count of 7 below
    // would fail. The lookups use at(), which throws on a missing name instead of adding an empty
    // version.
    for (const auto& l : p.libraries)
        libs[l.name] = l.version;
    EXPECT_EQ(libs.at("libpng"), PNG_LIBPNG_VER_STRING);
    EXPECT_EQ(libs.at("libjxl"), jxl);
    EXPECT_EQ(libs.size(), 7u);
    // A UTC time to the second. Only the digits and separators are checked, not that the month or
    // hour is in range.
    EXPECT_TRUE(whole_match(p.date, "20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")) << p.date;
    EXPECT_EQ(p.threads, p.cores); // 0 threads: every usable core
    EXPECT_GE(p.cores, 1u);
}

// One provenance object is checked in both of its forms: as JSON by a Python script that compares
// whole values, and as labelled lines by searching for parts of them.
TEST(Provenance, JsonNamesEverySettingAndParses)
{
    std::string why;
    // Every key of each codec, given or its default; a codec without
    // qualities has none.
    const std::vector<std::string> texts{"jpeg:10,30-31:progressive=1", "jxl:90", "png::level=9", "webpll",
                                         "avif:50:codec=rav1e"};
    std::vector<codecs::Setting> settings;
    for (const auto& t : texts) {
        // The assertion comes before the dereference, since a refused text gives an empty result
        // and puts its reason in why. As an example, "jpeg:10,30-31:progressive=1" has to yield
        // the qualities 10, 30 and 31, and the empty middle of "png::level=9" means no qualities.
        const auto s = codecs::parse_setting(t, why);
        ASSERT_TRUE(s) << why;
        settings.push_back(*s);
    }
    // settings and texts run in step: entry i of texts is what the script expects as the "setting"
    // of codec i. The 4 threads must be reported as asked for, however many cores the machine has.
    const lab::Provenance p = lab::provenance({0, 2}, settings, texts, {.effort = 3}, 4);
    // The rows are handed over as finished JSON text, line ends included, and must come out as the
    // "rows" value beside "lab".
    const std::string json = lab::results_json(p, "[\n  {\"picture\": \"a\"}\n]\n");
    labtest::TempDir dir;
    labtest::spit(dir / "r.json", json);
    // Read by Debian's Python, a parser that is not ours.
    const char* check = R"(
import json, sys
d = json.load(open(sys.argv[1]))
lab = d["lab"]
assert d["rows"] == [{"picture": "a"}], d["rows"]
assert lab["program"] == "tarvelon-lab" and lab["version"], lab
assert lab["threads"] == 4 and lab["cores"] >= 1 and lab["row_isa"] in ("avx2", "portable"), lab
assert sorted(lab["libraries"]) == ["libavif", "libheif", "libjpeg-turbo", "libjxl", "libopenjp2", "libpng", "libwebp"], lab
assert lab["scheme"] == {"factors": [0, 2], "coder": "libjxl", "coder_settings": {"effort": 3}}, lab
assert lab["codecs"] == [
    {"name": "jpeg", "library": "libjpeg-turbo", "setting": "jpeg:10,30-31:progressive=1", "qualities": [10, 30, 31],
     "options": {"optimize": "0", "progressive": "1", "subsampling": "420"}},
    {"name": "jxl", "library": "libjxl", "setting": "jxl:90", "qualities": [90], "options": {"effort": "7"}},
    {"name": "png", "library": "libpng", "setting": "png::level=9", "qualities": [],
     "options": {"filter": "all", "level": "9"}},
    {"name": "webpll", "library": "libwebp", "setting": "webpll", "qualities": [], "options": {"level": "6"}},
    {"name": "avif", "library": "libavif, " + sys.argv[2], "setting": "avif:50:codec=rav1e", "qualities": [50],
     "options": {"codec": "rav1e", "speed": "6", "yuv": "444"}}], lab["codecs"]
)";
    // With -c, Python's sys.argv[0] is "-c", so the file is argv[1] and the encoder's version
    // argv[2]. The version is passed in because it depends on the installed library. A failed
    // assert ends Python with a nonzero status and prints the offending value to stderr, which the
    // check below shows.
    const auto r = labtest::run({labtest::debian_python, "-c", check, (dir / "r.json").string(),
                                 codecs::avif_encoder_version("rav1e")});
    EXPECT_EQ(r.status, 0) << r.err << json;

    // The lines are joined into one text, so their order is not checked, only that each part
    // occurs somewhere.
    const auto lines = lab::provenance_lines(p);
    std::string all;
    for (const auto& [label, value] : lines)
        all += label + ": " + value + "\n";
    // Parts that differ between machines or runs are cut short: the date, the library versions and
    // the core count after "Threads: 4 of ".
    for (const char* part : {"Lab: tarvelon-lab ", "Date: " , "libjxl ", "libpng ", "Scheme coder: libjxl, effort=3",
                             "Codec jpeg: libjpeg-turbo: jpeg:10,30-31:progressive=1 (optimize=0,progressive=1,subsampling=420)",
                             "Codec png: libpng: png::level=9 (filter=all,level=9)", "Threads: 4 of "})
        EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
}

} // namespace
