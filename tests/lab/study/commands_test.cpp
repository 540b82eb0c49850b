// study's commands through the built lab: a report and a sweep's --keep
// folder of the same run give the same pictures, and what a command refuses
// it refuses in one line with status 2, leaving no file.
#include "lab/study/db.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
namespace st = tarvelon::lab::study;

namespace {

// Each picture's checksum by its setting and view.
std::map<std::string, std::string> pictures(const fs::path& file)
{
    st::Db db(file.string(), st::Db::Mode::read);
    // Setting and view joined form the key, so two rows with the same pair would collapse into one
    // entry; the size check in the first test therefore also shows that the pairs are distinct.
    auto s = db.prepare("SELECT i.setting || ' ' || p.view, p.checksum FROM picture p JOIN image i ON i.id = p.image_id");
    std::map<std::string, std::string> out;
    while (s.step())
        out[s.text(0)] = s.text(1);
    return out;
}

} // namespace

// Both studies are built from the same options, so their checksum maps can be compared whole. The
// refusals come last, because one of them needs a file of the kept folder taken away.
TEST(StudyCreate, AReportAndAKeepFolderOfOneRunGiveOneStudyAndRefusalsLeaveNothing)
{
    // The process id keeps test processes running at once out of each other's folder, and the
    // removal clears what an earlier process with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("tarvelon-study-create-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(TARVELON_SAMPLE, dir / "cat.bmp");
    const std::vector<std::string> run{"--factors", "2", "--codec", "jpeg:30,60", "--codec", "webp:50"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    ASSERT_EQ(labtest::lab(with({"report", "cat.bmp"}, with(run, {"--out", "report"})), dir).status, 0);
    ASSERT_EQ(labtest::lab(with({"sweep", "cat.bmp"}, with(run, {"--keep", "kept", "--json", "sweep.json"})), dir).status, 0);
    const std::vector<std::string> shape{"--crop", "100x80", "--batch-size", "4", "--bias", "1", "--traps", "1"};
    const auto a = labtest::lab(with({"study", "create", "a.db", "--from", "report"}, shape), dir);
    ASSERT_EQ(a.status, 0) << a.err;
    // Each batch of 4 gives one place to a bias question and one to a trap, leaving 2 for
    // comparisons. Six batches hold 12 catch questions, so 10 of the 22 are comparisons: 5 in each
    // view, dealt 2, 2 and 1, since a batch keeps to one view.
    EXPECT_EQ(a.out, "a.db: 1 sources, 4 test images, 22 questions in 6 batches\n");
    const auto b = labtest::lab(with({"study", "create", "b.db", "--from", "kept", "--results", "sweep.json"}, shape), dir);
    ASSERT_EQ(b.status, 0) << b.err;
    const auto from_report = pictures(dir / "a.db");
    EXPECT_EQ(from_report.size(), 2u * (1 + 1 + 4)); // the source, its trap, four test images; plain and boosted
    EXPECT_EQ(pictures(dir / "b.db"), from_report);

    // sweep.json still lists this picture, so the folder and the results now disagree. b.db had to
    // be made before this.
    fs::remove(dir / "kept" / "cat.webp-q50.webp");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"a.db", "--from", "report"}, "a.db: already exists"},
        {{"c.db", "--from", "kept"}, "needs --results"},
        {{"c.db", "--from", "report", "--results", "sweep.json"}, "--results goes with a --keep folder"},
        {{"c.db", "--from", "kept", "--results", "sweep.json"}, "cat.webp-q50.webp: not in the --keep folder"},
        {{"c.db", "--from", "report", "--crop", "100x"}, "--crop 100x: WIDTHxHEIGHT"},
        {{"c.db", "--from", "report", "--crop-at", "400,0"}, "leaves the picture"},
        {{"c.db", "--from", "report", "--batch-size", "4", "--bias", "2", "--traps", "2"}, "no room for a comparison"},
        {{"c.db", "--from", "report", "--views", "both"}, "--views both"},
        {{"c.db", "--from", "nowhere"}, "--from nowhere: no such folder"},
    };
    // The refused commands aim at c.db, apart from the first, which must meet the finished a.db.
    // Neither c.db nor its .part file may remain, or a later case could stumble over the leftover
    // instead of its own fault.
    for (const auto& c : cases) {
        const auto r = labtest::lab(with({"study", "create"}, c.args), dir);
        EXPECT_EQ(r.status, 2) << c.said << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "c.db")) << c.said;
        EXPECT_FALSE(fs::exists(dir / "c.db.part")) << c.said;
    }
    fs::remove_all(dir);
}

// s.db never exists here, yet the cases with a bad option are told about the option and not about
// the missing file. That pins the order: options are checked first. The two cases with sound
// options get the missing-file message.
TEST(StudyCommands, MalformedOptionsAreRefusedInOneLineBeforeAnythingRuns)
{
    const fs::path dir = fs::temp_directory_path() / ("tarvelon-study-options-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"serve", "s.db", "--listen", "127.0.0.1:http"}, "--listen 127.0.0.1:http: ADDR:PORT"},
        {{"serve", "s.db", "--listen", "[::1"}, "--listen [::1: ADDR:PORT"},
        {{"serve", "s.db", "--listen", "127.0.0.1:70000"}, "--listen 127.0.0.1:70000: ADDR:PORT"},
        {{"serve", "s.db"}, "s.db: no such study file"},
        {{"status", "s.db", "--cutoff", "1.5"}, "--cutoff takes 0 to 1"},
        {{"status", "s.db"}, "s.db: no such study file"},
        {{"export", "s.db"}, "--csv is required"},
        {{"simulate", "s.db", "--url", "ftp://127.0.0.1:1/", "--truth", "psnr"}, "an http:// address"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"study"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = labtest::lab(args, dir);
        EXPECT_EQ(r.status, 2) << c.said << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.said;
    }
    // A command that opens a study must not create one by trying.
    EXPECT_FALSE(fs::exists(dir / "s.db"));
    fs::remove_all(dir);
}
