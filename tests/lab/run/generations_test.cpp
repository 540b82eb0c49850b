// sweep --generations: each generation coded from the one before's
// reconstruction by the codec's own tool, measured against the picture; the
// first generation the sweep of today; journals, resume and shards with the
// column.
#include "lab_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
using labtest::TempDir;

using Rows = std::vector<std::map<std::string, std::string>>;

// Timings change from run to run, so they are dropped here; what is left can be compared whole
// with EXPECT_EQ, row by row and in order.
Rows csv_rows(const fs::path& file)
{
    return labtest::without_timings(labtest::read_csv(labtest::slurp(file)));
}

// Runs a tool and hands back its status's check.
void tool(const std::vector<std::string>& argv)
{
    const auto r = labtest::run(argv);
    // ASSERT_EQ needs a void function and leaves only this one: after a failed tool the calling
    // test goes on, with the failure recorded.
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// Two runs with the same settings are compared first, one of three generations and one without the
// option. Then, generation by generation, outside decoders rebuild the kept files, ImageMagick
// measures them against in.png, and outside encoders must reproduce the next generation's files.
TEST(Generations, EachCodesTheReconstructionBeforeItAndIsMeasuredAgainstThePicture)
{
    TempDir dir;
    const auto crop = labtest::sample_crop();
    ASSERT_TRUE(io::write_png((dir / "in.png").string(), tarvelon::lab::codecs::from_rgb(crop)));
    const std::vector<std::string> settings{"in.png", "--factors", "2", "--codec", "jpeg:50", "--codec", "jp2:35"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a{"sweep"};
        a.insert(a.end(), settings.begin(), settings.end());
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const auto three = labtest::lab(with({"--generations", "3", "--keep", "k", "--csv", "g.csv"}), dir.path);
    ASSERT_EQ(three.status, 0) << three.err;
    const auto one = labtest::lab(with({"--csv", "one.csv"}), dir.path);
    ASSERT_EQ(one.status, 0) << one.err;
    const Rows rows = csv_rows(dir / "g.csv"), today = csv_rows(dir / "one.csv");
    // Three codings (the scheme at factor 2, jpeg, jp2) times three generations make nine rows;
    // without generations there are three.
    ASSERT_EQ(rows.size(), 9u);
    ASSERT_EQ(today.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Rows are grouped by codec, with generations counting up inside each group: row 5 is
        // generation 5 % 3 + 1 = 3 of codec 5 / 3 = 1, jpeg.
        EXPECT_EQ(rows[i].at("generation"), std::to_string(i % 3 + 1));
        EXPECT_EQ(rows[i].at("codec"), (std::array{"scheme", "jpeg", "jp2"}[i / 3]));
        EXPECT_EQ(rows[i].at("error"), "");
        if (i % 3 == 0) { // the first generation is the row without generations
            // The whole row is compared, so row 3 must equal row 1 of the plain run in every
            // column, its generation of 1 included.
            EXPECT_EQ(rows[i], today[i / 3]);
        }
    }
    // Rows 6 and 7 are generations 1 and 2 of jp2.
    EXPECT_NE(rows[7].at("psnr"), rows[6].at("psnr")); // JPEG 2000 aims at its PSNR again each time

    const fs::path k = dir / "k";
    // The first generation's file has no suffix: in.jpeg-q50.jpg, then in.jpeg-q50-gen2.jpg and
    // in.jpeg-q50-gen3.jpg.
    auto kept = [&](const std::string& setting, int g, const char* ext) {
        std::string name = "in." + setting;
        if (g > 1)
            name += "-gen" + std::to_string(g);
        name += '.';
        name += ext;
        return (k / name).string();
    };
    const std::string djpeg = labtest::need_program("djpeg", "libjpeg-turbo-progs");
    const std::string cjpeg = labtest::need_program("cjpeg", "libjpeg-turbo-progs");
    const std::string opj_dec = labtest::need_program("opj_decompress", "libopenjp2-tools");
    const std::string opj_enc = labtest::need_program("opj_compress", "libopenjp2-tools");
    const std::string compare = labtest::need_program("compare", "imagemagick");
    for (int g = 1; g <= 3; ++g) {
        SCOPED_TRACE("generation " + std::to_string(g));
        const std::string n = std::to_string(g);
        // The generation number is in these names because the next turn of the loop reads them
        // again as its encoders' input.
        const fs::path jpeg_back = dir / ("jpeg" + n + ".ppm"), jp2_back = dir / ("jp2" + n + ".ppm");
        tool({djpeg, "-outfile", jpeg_back.string(), kept("jpeg-q50", g, "jpg")});
        tool({opj_dec, "-quiet", "-i", kept("jp2-q35", g, "jp2"), "-o", jp2_back.string()});
        // Against the picture, not the reconstruction it was coded from.
        const std::string backs[] = {kept("scheme-s2", g, "png"), jpeg_back.string(), jp2_back.string()};
        // The order of backs must be that of the row groups, since s picks both the file and the
        // row.
        for (std::size_t s = 0; s < 3; ++s) {
            const auto im = labtest::run({compare, "-metric", "PSNR", (dir / "in.png").string(), backs[s], "null:"});
            // compare exits with 1 when the pictures differ, which lossy coding makes them do, and
            // prints the metric on stderr; 0 would mean identical pictures and 2 an error.
            ASSERT_EQ(im.status, 1) << im.err;
            // For jp2 (s = 2) at generation 2 the row is 2 * 3 + 2 - 1 = 7.
            EXPECT_NEAR(std::stod(rows[s * 3 + static_cast<std::size_t>(g) - 1].at("psnr")), std::stod(im.err), 0.02)
                << backs[s];
        }
        // Generation 1 has no earlier reconstruction to code from; its files were only decoded and
        // measured.
        if (g == 1)
            continue;
        // The tools, given the generation before's reconstruction, write this
        // generation's file; the lab's run of the scheme gives its picture.
        const std::string prev = std::to_string(g - 1);
        tool({cjpeg, "-baseline", "-quality", "50", "-outfile", (dir / "j.jpg").string(),
              (dir / ("jpeg" + prev + ".ppm")).string()});
        // Byte equality shows that the sweep coded from the same pixels with the same settings.
        // Comparing with == inside EXPECT_TRUE keeps binary data out of a failure message.
        EXPECT_TRUE(labtest::slurp(dir / "j.jpg") == labtest::slurp(kept("jpeg-q50", g, "jpg")));
        tool({opj_enc, "-q", "35", "-i", (dir / ("jp2" + prev + ".ppm")).string(), "-o", (dir / "j.jp2").string()});
        EXPECT_TRUE(labtest::slurp(dir / "j.jp2") == labtest::slurp(kept("jp2-q35", g, "jp2")));
        // The scheme's kept PNG is already its reconstruction, so it goes straight in as the next
        // input, with no decoder between.
        const auto run = labtest::lab({"run", kept("scheme-s2", g - 1, "png"), "--factor", "2", "--out",
                                       (dir / "s.png").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        io::Picture ours, theirs;
        ASSERT_TRUE(io::read_picture((dir / "s.png").string(), ours));
        ASSERT_TRUE(io::read_picture(kept("scheme-s2", g, "png"), theirs));
        // Decoded pixels are compared, not the PNG files, so how each file was compressed does not
        // matter.
        EXPECT_TRUE(ours.bytes == theirs.bytes);
    }
}

// One uninterrupted run gives the expected rows; a resumed run and two merged shards must then
// give the same rows in the same order, failed ones included.
TEST(Generations, JournalsResumeAndShardsMergeToTheWholeRun)
{
    TempDir dir;
    for (std::uint32_t i = 0; i < 2; ++i)
        labtest::write_rgb_png(dir / (i ? "p1.png" : "p0.png"), labtest::random_picture(40 + 8 * i, 24, i + 1));
    auto sweep = [&](std::vector<std::string> more) {
        std::vector<std::string> a{"sweep", "p0.png", "p1.png", "--factors", "1,2", "--codec", "jpeg:50",
                                   "--generations", "2"};
        a.insert(a.end(), more.begin(), more.end());
        return labtest::lab(a, dir.path);
    };
    // Factor 1 has weight 0: its first generation fails, and so its second.
    const auto whole = sweep({"--csv", "whole.csv", "--journal", "j.jsonl"});
    // Failed rows make the exit status 1, yet the run completes and writes its CSV; the resumed,
    // sharded and merged runs below end with 1 too.
    EXPECT_EQ(whole.status, 1) << whole.err;
    EXPECT_NE(whole.err.find("p0.png at factor 1, generation 2: generation 1 failed: "), std::string::npos)
        << whole.err;
    const Rows expected = csv_rows(dir / "whole.csv");
    // Two pictures, each with two factors and one codec, at two generations: 2 * 3 * 2 = 12, the
    // failed rows counted.
    ASSERT_EQ(expected.size(), 12u);

    // The journal cut after its header and three rows: the resumed run
    // computes the rest (a second generation from its first again).
    const std::string journal = labtest::slurp(dir / "j.jsonl");
    std::size_t cut = 0;
    // Each turn moves cut just past one more newline, so after four it stands at the start of the
    // fifth line and the kept text ends on a whole line.
    for (int line = 0; line < 4; ++line)
        cut = journal.find('\n', cut) + 1;
    labtest::spit(dir / "j.jsonl", journal.substr(0, cut));
    const auto resumed = sweep({"--csv", "resumed.csv", "--journal", "j.jsonl", "--resume"});
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    EXPECT_EQ(csv_rows(dir / "resumed.csv"), expected);

    // The shards write journals only; their rows reach a CSV through the merge below.
    for (const auto& [shard, journal_name] : {std::pair{"0/2", "s0.jsonl"}, {"1/2", "s1.jsonl"}}) {
        const auto part = sweep({"--shard", shard, "--journal", journal_name});
        EXPECT_EQ(part.status, 1) << part.err;
    }
    const auto merged = labtest::lab({"merge", "s0.jsonl", "s1.jsonl", "--csv", "merged.csv"}, dir.path);
    EXPECT_EQ(merged.status, 1) << merged.err;
    EXPECT_EQ(csv_rows(dir / "merged.csv"), expected);

    // Another count of generations is another run.
    const auto other = labtest::lab({"sweep", "p0.png", "p1.png", "--factors", "1,2", "--codec", "jpeg:50",
                                     "--generations", "3", "--journal", "j.jsonl", "--resume"},
                                    dir.path);
    // Status 2 marks a refused command, as opposed to the 1 of a run with failed rows.
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("generations differ"), std::string::npos) << other.err;
    // Zero, a count of 101 and a text that is no number are each refused.
    for (const char* bad : {"0", "101", "x"}) {
        const auto r = labtest::lab({"sweep", "p0.png", "--factors", "2", "--generations", bad}, dir.path);
        EXPECT_EQ(r.status, 2) << bad;
        // One newline means the whole error is a single line, which must also name the option.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--generations"), std::string::npos) << r.err;
    }
}

} // namespace
