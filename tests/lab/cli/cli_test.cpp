// The sweep's table, files and plot, the factor lists, and the heat map.
#include "lab/factors.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace io = tarvelon::imageio;
using labtest::TempDir;

// Counts overlapping matches too, since each search resumes one character after the last hit: "aa"
// is found twice in "aaa". The tests below pass "\n" to count lines, so a last line without its
// newline is not counted.
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Ranges include both ends, and one bad item refuses the whole list rather than being dropped, as
// "2,,3" shows.
TEST(FactorLists, ParseSinglesAndRanges)
{
    using tarvelon::lab::parse_factors;
    using V = std::vector<std::uint16_t>;
    EXPECT_EQ(parse_factors("0,2-5,16,64"), (V{0, 2, 3, 4, 5, 16, 64}));
    EXPECT_EQ(parse_factors("7"), V{7});
    // A range ending at the largest 16-bit value: a 16-bit loop counter tested with <= would wrap
    // to 0 here and never finish.
    EXPECT_EQ(parse_factors("65534-65535"), (V{65534, 65535}));
    for (const char* bad : {"", ",", "1,", "a", "-3", "5-2", "65536", "1-2-3", " 1", "2,,3", "1.5"})
        EXPECT_FALSE(parse_factors(bad)) << bad;
}

TEST(Sweep, EveryPairInTableCsvJsonAndPlot)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "pics");
    labtest::spit(dir / "pics/a.bmp", labtest::bottom_up_bmp(labtest::random_picture(12, 12, 1)));
    // The upper-case extension checks that a folder's pictures are found whatever the case of
    // their suffix.
    labtest::write_rgb_png(dir / "pics/b.PNG", labtest::random_picture(9, 14, 2));
    labtest::spit(dir / "pics/notes.txt", "not a picture");
    labtest::spit(dir / "c.bmp", labtest::bottom_up_bmp(labtest::random_picture(6, 5, 3)));

    // Three pictures (two from the folder, one named directly) by the four factors 0, 1, 2 and 5
    // make the 12 rows counted below.
    const auto r = labtest::lab({"sweep", "pics", "c.bmp", "--factors", "0-2,5", "--csv", "s.csv",
                                 "--json", "s.json", "--plot", "s.svg", "--jobs", "3"},
                                dir.path);
    // Factor 1 fails for each picture; every other pair still runs.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "at factor 1: factor 1 has weight 0"), 3) << r.err;
    EXPECT_EQ(count(r.err, "tarvelon-lab: pics: skipped, not of a picture type the lab reads: notes.txt\n"), 1);
    // Three factor failures and one skipped file: the total shows that nothing else was reported.
    EXPECT_EQ(count(r.err, "\n"), 4);
    // A header and 12 rows, so a failed pair keeps its row in the table instead of vanishing from
    // it.
    EXPECT_EQ(count(r.out, "\n"), 1 + 3 * 4) << r.out;
    EXPECT_EQ(count(r.out, "failed:"), 3);

    const std::string csv = labtest::slurp(dir / "s.csv");
    EXPECT_EQ(count(csv, "\n"), 1 + 3 * 4);
    const std::string header = csv.substr(0, csv.find('\n'));
    // {"lab": where the results came from, "rows": [one object a row]}
    const std::string file = labtest::slurp(dir / "s.json");
    ASSERT_EQ(file.rfind("{\"lab\": {", 0), 0u) << file;
    // Cut from the newline before "rows", so that the brace and keys of the "lab" object stay out
    // of the counts. Twelve braces then also mean that no row holds a nested object.
    const std::string json = file.substr(file.find("\n\"rows\": ["));
    EXPECT_EQ(count(json, "{"), 3 * 4);
    // The same columns in both files.
    for (std::size_t at = 0, end; at < header.size(); at = end + 1) {
        // After the last comma find gives npos, which min turns into the header's length; the next
        // start is then past the end and the loop stops.
        end = std::min(header.find(',', at), header.size());
        const std::string name = header.substr(at, end - at);
        // The quotes around the name keep a column from matching inside a longer column's name.
        EXPECT_EQ(count(json, "\"" + name + "\": "), 3 * 4) << name;
    }

    const std::string svg = labtest::slurp(dir / "s.svg");
    EXPECT_EQ(count(svg, "<polyline class=\"series\""), 3);
    for (const char* name : {"pics/a.bmp", "pics/b.PNG", "c.bmp"})
        EXPECT_EQ(count(svg, std::string(">") + name + "<"), 2) << name; // title and legend
    // Well-formed XML, by Debian's Python (base dependencies).
    const auto xml = labtest::run({labtest::debian_python, "-c",
                                   "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
                                   (dir / "s.svg").string()});
    EXPECT_EQ(xml.status, 0) << xml.err;

    // One thread gives the same rows as three.
    const auto one = labtest::lab({"sweep", "pics", "c.bmp", "--factors", "0-2,5", "--csv", "t.csv",
                                   "--jobs", "1"},
                                  dir.path);
    // Timings differ from run to run and are taken out first; what remains must match in order
    // too, however the threads finished.
    EXPECT_EQ(labtest::without_timings(one.out), labtest::without_timings(r.out));
    EXPECT_EQ(labtest::without_timings(labtest::slurp(dir / "t.csv")), labtest::without_timings(csv));
}

TEST(Sweep, UsageErrorsEndWithStatusTwo)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(3, 3, 1)));
    std::filesystem::create_directory(dir / "empty");
    // A range is good for --factors but not for run's --factor, which takes a single number; 70000
    // is above the 65535 limit.
    const std::vector<std::vector<std::string>> cases = {
        {"sweep", "a.bmp", "--factors", "2-x"},
        {"sweep", "missing.bmp", "--factors", "2"},
        {"sweep", "empty", "--factors", "2"},
        {"sweep", "a.bmp"},
        {"sweep", "a.bmp", "--factors", "2", "--jobs", "0"},
        {"run", "a.bmp", "--factor", "70000"},
        {"run", "a.bmp", "--factor", "2-3"},
        {"run"},
        {"frobnicate"},
        {},
    };
    for (const auto& args : cases) {
        const auto r = labtest::lab(args, dir.path);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined;
        // Exactly one line, so a usage error prints neither a help text nor a second message.
        EXPECT_EQ(count(r.err, "\n"), 1) << joined << ": " << r.err;
    }
    EXPECT_EQ(labtest::lab({"sweep", "--help"}).status, 0);
}

TEST(Compare, HeatMapIsAPictureWithAColourBar)
{
    TempDir dir;
    io::Picture a = labtest::random_picture(30, 20, 4), b = a;
    // The sum has to stay within 255 for the error of 40 expected below: a first byte of 216 would
    // wrap to 0, a difference of 216. Another picture here needs a first byte of at most 215.
    b.bytes[0] = static_cast<std::uint8_t>(a.bytes[0] + 40); // bottom-left pixel
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(a));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(b));
    const auto r = labtest::lab({"compare", "a.bmp", "b.bmp", "--diff", "d.png"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("max abs error   40"), std::string::npos) << r.out;
    io::Picture d;
    // Asserted, not just expected, because px below indexes the bytes of d.
    ASSERT_TRUE(io::read_picture((dir / "d.png").string(), d));
    EXPECT_EQ(d.width, 30u + 70u);
    EXPECT_GE(d.height, 20u);
    // Rows are stored bottom up with three bytes a pixel, blue first and no padding. Counting y
    // from the top finds the map's last row at 19 even when the picture is taller than the map's
    // 20 rows.
    auto px = [&](std::uint32_t x, std::uint32_t y_from_top) {
        const std::size_t i = (std::size_t{d.height - 1 - y_from_top} * d.width + x) * 3;
        return std::array<int, 3>{d.bytes[i + 2], d.bytes[i + 1], d.bytes[i]}; // R G B
    };
    // The changed pixel has the largest error: the map's top colour (viridis yellow);
    // the others none: its bottom colour (viridis purple).
    EXPECT_EQ(px(0, 19), (std::array<int, 3>{0xfd, 0xe7, 0x25}));
    EXPECT_EQ(px(1, 19), (std::array<int, 3>{0x44, 0x01, 0x54}));
    // The colour bar runs from yellow at the top to purple at the bottom.
    EXPECT_EQ(px(45, 6), (std::array<int, 3>{0xfd, 0xe7, 0x25}));
    // Column 45 lies beyond the map's 30 columns, and the two rows read are each 6 in from their
    // edge.
    EXPECT_EQ(px(45, d.height - 7), (std::array<int, 3>{0x44, 0x01, 0x54}));
}

} // namespace
