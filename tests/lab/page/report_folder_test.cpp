// The report's folder: what it refuses and leaves as it was, what it replaces
// whole, and that a failed run keeps the earlier report. The page itself is
// tested in a browser (tests/browser).
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <map>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;
using Tree = std::map<std::string, std::string>; // relative path: contents ("/" for a folder)

Tree tree(const fs::path& dir)
{
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().lexically_relative(dir).generic_string();
        t[rel] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                 : e.is_directory() ? "/"
                                    : labtest::slurp(e.path());
    }
    return t;
}

int lines(const std::string& s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// A folder with two small pictures, a.bmp and b.png.
struct Pictures : TempDir {
    Pictures()
    {
        fs::create_directory(path / "pics");
        labtest::spit(path / "pics/a.bmp", labtest::bottom_up_bmp(labtest::random_picture(24, 16, 1)));
        labtest::write_rgb_png(path / "pics/b.png", labtest::random_picture(13, 20, 2));
    }
};

TEST(ReportFolder, RefusesWhatIsNotAnEarlierReportAndLeavesItAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // builds "out" in the folder
        std::vector<std::string> inputs;
    };
    const std::vector<Case> cases = {
        {"a folder of other files", [](const fs::path& d) {
             fs::create_directory(d / "out");
             labtest::spit(d / "out/index.html", "<p>someone's page</p>");
             labtest::spit(d / "out/notes.txt", "keep me");
         }, {"pics"}},
        {"a file", [](const fs::path& d) { labtest::spit(d / "out", "a file"); }, {"pics"}},
        {"a link to a folder", [](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             fs::create_directory_symlink("elsewhere", d / "out");
         }, {"pics"}},
        {"a marker that is not the lab's", [](const fs::path& d) {
             fs::create_directory(d / "out");
             labtest::spit(d / "out/.tarvelon-report", "something else\nindex.html\n");
             labtest::spit(d / "out/index.html", "<p>mine</p>");
         }, {"pics"}},
        {"an earlier report with a file of someone else's", [](const fs::path& d) {
             fs::create_directory(d / "out");
             labtest::spit(d / "out/.tarvelon-report", "tarvelon-lab report\nindex.html\n");
             labtest::spit(d / "out/index.html", "<p>report</p>");
             labtest::spit(d / "out/notes.txt", "keep me");
         }, {"pics"}},
        {"the input folder", [](const fs::path& d) { fs::create_directory_symlink("pics", d / "out"); }, {"out"}},
        {"a folder holding an input picture", [](const fs::path& d) {
             fs::create_directory(d / "out");
             fs::copy_file(d / "pics/a.bmp", d / "out/a.bmp");
         }, {"out/a.bmp"}},
        {"an earlier report holding an input picture", [](const fs::path& d) {
             fs::create_directory(d / "out");
             labtest::spit(d / "out/.tarvelon-report", "tarvelon-lab report\na.bmp\n");
             fs::copy_file(d / "pics/a.bmp", d / "out/a.bmp");
         }, {"out/a.bmp"}},
    };
    for (const auto& c : cases) {
        Pictures dir;
        c.make(dir.path);
        const Tree before = tree(dir.path);
        std::vector<std::string> args{"report"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        for (const char* a : {"--factors", "0", "--out", "out"})
            args.push_back(a);
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(tree(dir.path), before) << c.what;
    }
}

TEST(ReportFolder, ReplacesAnEarlierReportWhole)
{
    Pictures dir;
    fs::create_directory(dir / "out"); // an empty folder holds nothing to lose
    const auto first = labtest::lab({"report", "pics", "--factors", "0,2", "--out", "out"}, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, (fs::canonical(dir / "out") / "index.html").string() + "\n");
    const Tree one = tree(dir / "out");
    for (const char* f : {"index.html", "results.csv", "results.json", ".tarvelon-report",
                          "pictures/p0.webp", "pictures/p1.webp", "pictures/p0.js", "pictures/r3.sum"})
        EXPECT_EQ(one.count(f), 1u) << f;
    // The page draws the heat maps and makes the scheme's pictures itself;
    // none is stored, only the originals and the checksums of the lab's.
    for (const auto& [name, contents] : one)
        EXPECT_TRUE(name.find("pictures/") != 0 || name.ends_with("/") ||
                    (name.starts_with("pictures/p") && (name.ends_with(".webp") || name.ends_with(".js"))) ||
                    (name.starts_with("pictures/r") && name.ends_with(".sum") && contents.size() == 17))
            << name;

    // Fewer rows, one of them failing: the page is still written (status 1),
    // and nothing of the first report is left.
    const auto second =
        labtest::lab({"report", "pics/a.bmp", "--factors", "1,5", "--out", "out/"}, dir.path);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(lines(second.err), 1) << second.err;
    const Tree two = tree(dir / "out");
    std::string marked = "tarvelon-lab report\n";
    for (const auto& [name, contents] : two)
        if (contents != "/" && name != ".tarvelon-report")
            marked += name + "\n";
    EXPECT_EQ(two.at(".tarvelon-report"), marked); // the marker lists exactly what is there
    for (const char* f : {"pictures/p0.webp", "pictures/r1.sum"})
        EXPECT_EQ(two.count(f), 1u) << f;
    for (const char* f : {"pictures/p1.webp", "pictures/r0.sum", "pictures/r2.sum", "pictures/r3.sum"})
        EXPECT_EQ(two.count(f), 0u) << f;

    // The sweep's own files for the same arguments, byte for byte.
    const auto sweep = labtest::lab(
        {"sweep", "pics/a.bmp", "--factors", "1,5", "--csv", "s.csv", "--json", "s.json"}, dir.path);
    EXPECT_EQ(sweep.status, 1);
    EXPECT_EQ(labtest::without_timings(two.at("results.csv")),
              labtest::without_timings(labtest::slurp(dir / "s.csv")));
    // The JSON likewise but for the date its "lab" object holds.
    EXPECT_EQ(labtest::without_timings(labtest::without_date(two.at("results.json"))),
              labtest::without_timings(labtest::without_date(labtest::slurp(dir / "s.json"))));

    // No staging folder is left beside it.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".out.tarvelon-"), std::string::npos) << e.path();
}

TEST(ReportFolder, AFailedWriteKeepsTheEarlierReport)
{
    Pictures dir;
    ASSERT_EQ(labtest::lab({"report", "pics", "--factors", "0", "--out", "out"}, dir.path).status, 0);
    const Tree before = tree(dir.path);

    // Files above 2 KiB cannot be written: the pictures fail.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2048;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = labtest::lab({"report", "pics", "--factors", "0,2", "--out", "out"}, dir.path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_EQ(tree(dir.path), before); // the report as it was, and no staging folder
}

TEST(LabVersion, IsTheProjectsVersion)
{
    const auto r = labtest::lab({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("tarvelon-lab ") + TARVELON_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
