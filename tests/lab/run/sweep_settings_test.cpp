// A sweep with codec keys, lossless rows and pictures of every type the lab
// reads, through the built program: the rows say their settings and their
// pictures' conversions, the kept files carry the settings in their names,
// and the table keeps its columns in line.
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

// Overlapping matches count too, since each search resumes one character after the last hit. The
// tests use it to show that a message appears exactly once and, given a newline, that no other
// line was said.
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A binary PGM whose samples step by 7 and wrap at 256: sample 36 is 252 and sample 37 is 3. As 7
// and 256 share no factor, no value returns within 256 samples, so the 18x12 picture holds 216
// different greys.
std::string grey_pgm(std::uint32_t w, std::uint32_t h)
{
    std::string out = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (std::uint32_t i = 0; i < w * h; ++i)
        out += static_cast<char>(i * 7 % 256);
    return out;
}

// One sweep over three pictures and two files of other types, checked on stderr, in the CSV, the
// kept files, the JSON and the text table. Each picture has six settings: the scheme at factor 2,
// jxl at 50 and 90 (50-90 in steps of 40), jpeg, png and webpll.
TEST(SweepSettings, RowsSayTheirSettingsAndTheirPicturesConversions)
{
    TempDir dir;
    fs::create_directory(dir / "pics");
    const std::string long_name = "a-picture-with-a-name-far-longer-than-the-table-would-like.bmp";
    labtest::spit(dir / "pics" / long_name, labtest::bottom_up_bmp(labtest::random_picture(20, 16, 1)));
    labtest::spit(dir / "pics/grey.pgm", grey_pgm(18, 12));
    // It opens with the PNG signature but holds no valid chunk, so it counts as a picture and gets
    // rows, which then fail. The two files after it are passed over for their type and get no
    // rows.
    labtest::spit(dir / "pics/broken.png", "\x89PNG\r\n\x1a\nnot really");
    labtest::spit(dir / "pics/readme.txt", "not a picture");
    labtest::spit(dir / "pics/data.tif", "nor this");
    const auto r = labtest::lab({"sweep", "pics", "--factors", "2", "--codec", "jxl:50-90/40:effort=3", "--codec",
                                 "jpeg:60:subsampling=444,optimize=1", "--codec", "png::level=9", "--codec",
                                 "webpll", "--keep", "k", "--csv", "s.csv", "--json", "s.json"},
                                dir.path);
    EXPECT_EQ(r.status, 1) << r.err; // the broken picture's rows
    // Said once each: the files skipped, the conversion, the unreadable picture.
    EXPECT_EQ(count(r.err, "tarvelon-lab: pics: skipped, not of a picture type the lab reads: data.tif, readme.txt\n"),
              1u)
        << r.err;
    EXPECT_EQ(count(r.err, "tarvelon-lab: pics/grey.pgm: read with changes: grey expanded to RGB\n"), 1u) << r.err;
    const std::string broken_line = "tarvelon-lab: pics/broken.png: ";
    // Asserted, not just expected, because the reason is cut out below at the position this line
    // is found at.
    ASSERT_EQ(count(r.err, broken_line), 1u) << r.err;
    const std::size_t at = r.err.find(broken_line) + broken_line.size();
    const std::string broken_reason = r.err.substr(at, r.err.find('\n', at) - at);
    // Three lines in all: the broken picture's six failing rows add none of their own.
    EXPECT_EQ(count(r.err, "\n"), 3u) << r.err;

    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 3u * 6);
    // The six rows of one picture, in order. In a kept file's name a quality reads -q50 and the
    // scheme's factor -s2; each key follows a hyphen, and the comma between keys becomes a hyphen
    // as well.
    const struct {
        const char* codec;
        const char* quality;
        const char* options;
        const char* kept; // after the picture's stem
    } want[] = {
        {"scheme", "", "", ".scheme-s2.png"},
        {"jxl", "50", "effort=3", ".jxl-q50-effort=3.jxl"},
        {"jxl", "90", "effort=3", ".jxl-q90-effort=3.jxl"},
        {"jpeg", "60", "subsampling=444,optimize=1", ".jpeg-q60-subsampling=444-optimize=1.jpg"},
        {"png", "", "level=9", ".png-level=9.png"},
        {"webpll", "", "", ".webpll.webp"},
    };
    // Pictures in name order: the long-named one, broken.png, grey.pgm.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Rows go picture by picture, with the settings in the table's order: row 8 is the second
        // picture, broken.png, at want[2], which is jxl q90.
        const auto& w = want[i % 6];
        SCOPED_TRACE(row.at("picture") + " " + w.codec + " " + w.options);
        EXPECT_EQ(row.at("codec"), w.codec);
        EXPECT_EQ(row.at("quality"), w.quality);
        EXPECT_EQ(row.at("options"), w.options);
        const std::string picture = row.at("picture");
        // An unreadable picture still gets all its rows, with codec, quality and options filled in
        // as checked above; the checks of measured values and kept files do not apply to it.
        if (picture == "pics/broken.png") {
            // The rows' error is what was said of the picture.
            EXPECT_EQ(row.at("error"), broken_reason);
            continue;
        }
        EXPECT_EQ(row.at("error"), "");
        EXPECT_EQ(row.at("note"), picture == "pics/grey.pgm" ? "grey expanded to RGB" : "");
        // An empty quality alone does not mean lossless, because the scheme's rows leave it empty
        // too. A lossless copy has no error, hence the infinite PSNR.
        if (w.quality[0] == '\0' && std::string(w.codec) != "scheme") { // lossless
            EXPECT_EQ(row.at("psnr"), "inf");
            EXPECT_EQ(row.at("rate_kind"), "measured");
            EXPECT_NE(row.at("bytes"), "");
        }
        // The stem drops folder and extension: pics/grey.pgm at the jpeg setting is kept as
        // grey.jpeg-q60-subsampling=444-optimize=1.jpg. The long name stays whole here, unlike in
        // the table.
        EXPECT_TRUE(fs::is_regular_file(dir / "k" / (fs::path(picture).stem().string() + w.kept)));
    }
    const std::string json = labtest::slurp(dir / "s.json");
    // The JSON keeps the comma between keys, and a quality that the CSV leaves empty is null.
    EXPECT_NE(json.find("\"options\": \"subsampling=444,optimize=1\", \"note\": \"\","), std::string::npos);
    EXPECT_NE(json.find("\"codec\": \"scheme\", \"quality\": null"), std::string::npos);
    EXPECT_NE(json.find("\"note\": \"grey expanded to RGB\","), std::string::npos);

    // The text table: the setting with its keys, every column where the
    // header has it, however long the picture's name (elided in the middle).
    const std::size_t setting = r.out.find("setting"), rate_kind = r.out.find("rate_kind");
    ASSERT_NE(setting, std::string::npos);
    EXPECT_NE(r.out.find("jpeg q60 subsampling=444 optimize=1"), std::string::npos) << r.out;
    // The name is cut to 40 characters: the first 18, three dots and the last 19.
    EXPECT_NE(r.out.find("pics/a-picture-wit...able-would-like.bmp"), std::string::npos) << r.out;
    std::size_t lines = 0;
    // Starts after the header line, then moves past one newline at a time until the output ends.
    for (std::size_t start = r.out.find('\n') + 1; start < r.out.size(); start = r.out.find('\n', start) + 1) {
        const std::string line = r.out.substr(start, r.out.find('\n', start) - start);
        ++lines;
        // A cell too wide for its column would push the setting to the right, so it must start
        // right under its heading, with a space before it.
        EXPECT_NE(line[setting], ' ') << line;
        EXPECT_EQ(line[setting - 1], ' ') << line;
        // A failed row prints its error in place of the measurements, so it has no rate kind to
        // line up.
        if (line.find("failed:") == std::string::npos) {
            EXPECT_TRUE(line.compare(rate_kind, 8, "measured") == 0 || line.compare(rate_kind, 9, "estimated") == 0)
                << line;
        }
    }
    EXPECT_EQ(lines, rows.size());
}

// Two settings of one codec that differ only in a key must not be joined into one curve.
TEST(SweepSettings, EachCodecSettingIsASeriesOfItsOwnInThePlot)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(24, 20, 1)));
    const auto r = labtest::lab({"sweep", "a.bmp", "--codec", "jxl:30-90/30", "--codec", "jxl:30-90/30:effort=3",
                                 "--rd-plot", "rd.svg"},
                                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = labtest::slurp(dir / "rd.svg");
    // The mean curve of each, in each of the three panels, each in a colour of its own.
    EXPECT_EQ(count(svg, "<title>jxl: mean over the pictures"), 3u);
    // The colon after the name keeps the two searches apart: "jxl: mean" does not match the title
    // with effort=3.
    EXPECT_EQ(count(svg, "<title>jxl effort=3: mean over the pictures"), 3u);
    // Searches backwards from the first such title to the nearest stroke attribute before it. The
    // 16 characters are the 8 of the attribute's opening and 8 more, enough for a #rrggbb colour
    // and its closing quote.
    auto stroke_of = [&](const std::string& title) {
        const std::size_t at = svg.rfind("stroke=\"", svg.find(title));
        return svg.substr(at, 16);
    };
    EXPECT_NE(stroke_of("<title>jxl: mean"), stroke_of("<title>jxl effort=3: mean"));
}

// Each case is a command line refused with status 2 and a single line. The second has webp:50
// standing as a picture's path, since one --codec takes one setting; the third repeats a quality
// across two --codec options.
TEST(SweepSettings, RefusalsSayTheKeyAndWhatItTakes)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(16, 16, 1)));
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"--codec", "jxl:50:effort=10"}, "--codec: 'jxl:50:effort=10': jxl effort takes 1 to 9, not '10'"},
        {{"--codec", "jpeg:50", "webp:50"},
         "webp:50: no such file or folder; a second codec setting takes --codec again: --codec webp:50"},
        {{"--codec", "jpeg:50,60", "--codec", "jpeg:60"}, "--codec: jpeg q60 is asked for twice"},
        {{"--factors", "8-2"}, "--factors: '8-2' runs downwards: give numbers from 0 to 65535 and ranges"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"sweep", "a.bmp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // message begins; what follows it is left open.
        EXPECT_EQ(r.err.rfind(std::string("tarvelon-lab: ") + c.line, 0), 0u) << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    }
    const auto help = labtest::lab({"sweep", "--help"});
    EXPECT_NE(help.out.find("--codec NAME:QUALITIES[:KEY=VALUE,...]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("webpll[::level=0-9]"), std::string::npos) << help.out;
}

// Both inputs are grey, so each is reported as expanded to RGB, the reference's line first.
TEST(SweepSettings, CompareTakesPpmAndJpegReferenceFirst)
{
    TempDir dir;
    const std::string cjpeg = labtest::need_program("cjpeg", "libjpeg-turbo-progs");
    labtest::spit(dir / "g.pgm", grey_pgm(24, 16));
    // cjpeg writes a grey JPEG from a PGM, so the second input needs the same conversion as the
    // first.
    ASSERT_EQ(labtest::run({cjpeg, "-outfile", (dir / "g.jpg").string(), (dir / "g.pgm").string()}).status, 0);
    const auto r = labtest::lab({"compare", "g.pgm", "g.jpg", "--butteraugli"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tarvelon-lab: g.pgm: read with changes: grey expanded to RGB\n"
                     "tarvelon-lab: g.jpg: read with changes: grey expanded to RGB\n");
    EXPECT_NE(r.out.find("PSNR"), std::string::npos);
    const auto help = labtest::lab({"compare", "--help"});
    EXPECT_NE(help.out.find("REFERENCE DISTORTED"), std::string::npos) << help.out;
}

} // namespace
