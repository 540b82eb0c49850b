// Corpus scale from the command line: shards whose merge is the unsharded
// run, a journal that survives SIGKILL at any moment and resumes to the same
// outputs, and every refusal one line, status 2, nothing written.
#include "lab/results/results.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <set>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace rr = tarvelon::lab::results;
using labtest::TempDir;

std::string lab_path()
{
    return TARVELON_LAB;
}

// The CSV without the columns that time a row (they differ run to run).
std::string untimed(const std::string& csv)
{
    const auto rows = labtest::read_csv(csv);
    std::string out;
    const auto timing = tarvelon::lab::timing_columns();
    // A time's column, or one of its aggregates in the mean curves
    // (encode_ms_median).
    const auto timed = [&](const std::string& k) {
        return std::any_of(timing.begin(), timing.end(),
                           [&](const std::string& t) { return k == t || k.rfind(t + "_", 0) == 0; });
    };
    for (const auto& row : rows) {
        for (const auto& [k, v] : row)
            if (!timed(k))
                out += k + "=" + v + ";";
        out += "\n";
    }
    return out;
}

// Pictures of sizes that differ, so that the shards' costs do.
std::vector<std::string> pictures(const TempDir& dir, int count = 4)
{
    fs::create_directory(dir / "pics");
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
        std::string file = "p";
        file += std::to_string(i);
        file += ".png";
        const auto name = (dir.path / "pics" / file).string();
        labtest::write_rgb_png(name, labtest::random_picture(24 + 16 * i, 20 + 8 * i, i + 1));
        names.push_back(name);
    }
    return names;
}

const std::vector<std::string> settings{"--factors", "0,1,2,6", "--codec", "jpeg:20,90", "--codec", "webp:50"};

std::vector<std::string> sweep_args(const TempDir& dir, std::vector<std::string> more = {})
{
    std::vector<std::string> a{"sweep", (dir / "pics").string()};
    a.insert(a.end(), settings.begin(), settings.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::set<std::string> entries(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string() + " " +
                   (e.is_regular_file() ? labtest::slurp(e.path()) : std::string()));
    return out;
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// results.json's rows, every column but the timings (and not its "lab"
// object, whose date and threads are the run's own).
std::string json_rows(const std::string& text)
{
    const auto read = rr::parse_json(text, "results.json");
    if (const auto* e = std::get_if<rr::Error>(&read))
        return e->message();
    const auto timing = tarvelon::lab::timing_columns();
    std::string out;
    for (const auto& row : std::get<rr::Results>(read).rows) {
        for (const auto& [name, value] : row.fields)
            if (std::find(timing.begin(), timing.end(), name) == timing.end())
                out += name + "=" + value.text + ";";
        out += "\n";
    }
    return out;
}

// The table without the columns that time a row: they come last, so each
// line is cut where the header's first timing column begins (after the
// heading before it), failed rows (shorter, no timings) kept whole.
std::string untimed_table(const std::string& table)
{
    const std::string header = table.substr(0, table.find('\n'));
    std::size_t cut = header.size();
    for (const char* timing : {" enc-ms", " dec-ms"})
        if (const auto at = header.find(timing); at != std::string::npos)
            cut = std::min(cut, header.find_last_not_of(' ', at) + 1);
    std::istringstream in(table);
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += (line.find("failed: ") != std::string::npos ? line : line.substr(0, cut)) + "\n";
    return out;
}

// The run's header that results.json records in its "lab" object.
std::string run_of(const std::string& text)
{
    const auto read = rr::parse_json(text, "results.json");
    const auto* res = std::get_if<rr::Results>(&read);
    const rr::Value* run = res && res->lab ? res->lab->find("run") : nullptr;
    return run ? run->text : "no run";
}

TEST(Shards, TheMergedPartsAreTheUnshardedRun)
{
    const TempDir dir;
    pictures(dir, 5);
    const auto one = labtest::lab(sweep_args(dir, {"--csv", (dir / "one.csv").string(), "--json",
                                                   (dir / "one.json").string(), "--bd", (dir / "one-bd.csv").string(),
                                                   "--summary", (dir / "one-means.csv").string()}));
    ASSERT_EQ(one.status, 1) << one.err; // factor 1 fails, in every picture
    // What each shard's part is: its journal, its JSON results, or some of each.
    const struct {
        const char* kind;
        std::string (*part)(int k);
    } kinds[] = {
        {"journals", [](int) { return std::string(".jsonl"); }},
        {"JSON results", [](int) { return std::string(".json"); }},
        {"a mix", [](int k) { return std::string(k % 2 ? ".json" : ".jsonl"); }},
    };
    for (const int n : {1, 2, 3, 7}) {
        std::vector<std::string> shards;
        std::set<std::string> union_rows;
        std::size_t row_total = 0;
        for (int k = 0; k < n; ++k) {
            const std::string part = (dir / ("part-" + std::to_string(k) + "-of-" + std::to_string(n))).string();
            const auto r = labtest::lab(sweep_args(dir, {"--shard", std::to_string(k) + "/" + std::to_string(n),
                                                         "--journal", part + ".jsonl", "--json", part + ".json",
                                                         "--csv", part + ".csv"}));
            ASSERT_LE(r.status, 1) << r.err;
            shards.push_back(part);
            const std::string csv = untimed(labtest::slurp(part + ".csv"));
            for (std::size_t at = 0, next; at < csv.size(); at = next + 1) {
                next = csv.find('\n', at);
                union_rows.insert(csv.substr(at, next - at));
                ++row_total;
            }
        }
        EXPECT_EQ(row_total, 35u) << n;     // every row in one part only
        EXPECT_EQ(union_rows.size(), 35u) << n;
        for (const auto& kind : kinds) {
            const std::string what = std::to_string(n) + " shards, " + kind.kind;
            std::vector<std::string> merge{"merge"};
            // Any order of the parts.
            for (int k = n - 1; k >= 0; --k)
                merge.push_back(shards[static_cast<std::size_t>(k)] + kind.part(k));
            merge.insert(merge.end(), {"--csv", (dir / "merged.csv").string(), "--json", (dir / "merged.json").string(),
                                       "--bd", (dir / "bd.csv").string(), "--summary", (dir / "means.csv").string()});
            const auto m = labtest::lab(merge);
            EXPECT_EQ(m.status, 1) << what << ": " << m.err;
            EXPECT_EQ(untimed_table(m.out), untimed_table(one.out)) << what;
            EXPECT_EQ(untimed(labtest::slurp(dir / "merged.csv")), untimed(labtest::slurp(dir / "one.csv"))) << what;
            const std::string merged = labtest::slurp(dir / "merged.json");
            const std::string whole = labtest::slurp(dir / "one.json");
            EXPECT_EQ(json_rows(merged), json_rows(whole)) << what;
            EXPECT_EQ(run_of(merged), run_of(whole)) << what;
            EXPECT_EQ(labtest::slurp(dir / "bd.csv"), labtest::slurp(dir / "one-bd.csv")) << what;
            EXPECT_EQ(untimed(labtest::slurp(dir / "means.csv")), untimed(labtest::slurp(dir / "one-means.csv")))
                << what;
        }
    }
}

TEST(Shards, BadShardsAreRefusedWithNothingWritten)
{
    const TempDir dir;
    pictures(dir, 1);
    const auto before = entries(dir.path);
    // The empty text too: an unset variable in a job array's line must not
    // run the whole set on every task.
    for (const char* shard : {"3/3", "0/0", "1", "x/2", "-1/2", ""}) {
        for (const char* command : {"sweep", "report"}) {
            auto args = sweep_args(dir, {"--shard", shard, "--csv", (dir / "s.csv").string()});
            args[0] = command;
            if (std::string(command) == "report")
                args = {"report", (dir / "pics").string(), "--factors", "0", "--shard", shard, "--out",
                        (dir / "rep").string()};
            const auto r = labtest::lab(args);
            EXPECT_EQ(r.status, 2) << command << " " << shard << ": " << r.err;
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(shard), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty());
        }
    }
    EXPECT_EQ(entries(dir.path), before);
}

std::size_t file_lines(const std::string& path)
{
    return fs::exists(path) ? static_cast<std::size_t>(lines(labtest::slurp(path))) : 0;
}

// The lab started with these arguments, its standard output to /dev/null
// and its standard error to `err` (/dev/null too by default).
pid_t start_lab(const std::vector<std::string>& args, const std::string& err = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        static std::string lab = lab_path();
        argv.push_back(lab.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        const int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 1);
        dup2(to, 2);
        execv(lab.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Starts the lab and kills it with SIGKILL once `journal` has `lines` lines
// and `after` more has passed; true when it ended by itself first.
bool run_and_kill(const std::vector<std::string>& args, const std::string& journal, std::size_t lines,
                  std::chrono::microseconds after)
{
    const pid_t pid = start_lab(args);
    int status = 0;
    auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    while (file_lines(journal) < lines) {
        if (ended())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const auto deadline = std::chrono::steady_clock::now() + after;
    while (std::chrono::steady_clock::now() < deadline)
        if (ended())
            return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

TEST(Journal, KilledAtAnyMomentAResumeGivesTheUninterruptedRunsOutputs)
{
    const TempDir dir;
    pictures(dir, 4);
    const std::vector<std::string> slow{"--codec", "avif:30,60", "--codec", "jxl:40", "--jobs", "2"};
    auto with = [&](std::vector<std::string> more) {
        auto a = sweep_args(dir, slow);
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const auto one = labtest::lab(with({"--csv", (dir / "one.csv").string(), "--json", (dir / "one.json").string()}));
    ASSERT_EQ(one.status, 1) << one.err;

    std::mt19937 rng(11);
    int midway = 0; // kills that left some rows but not all in the journal
    for (int round = 0; round < 3; ++round) {
        const std::string journal = (dir / ("j" + std::to_string(round) + ".jsonl")).string();
        int kills = 0;
        // Killed again and again, each time after the journal has grown by a
        // few rows and a random while more (rows in flight, a row half
        // written, the header not yet written), until a run gets to its end.
        for (bool ended = false; !ended;) {
            const std::size_t had = file_lines(journal);
            ended = run_and_kill(with({"--journal", journal, "--resume"}), journal, had + rng() % 8,
                                 std::chrono::microseconds(rng() % 3000));
            kills += ended ? 0 : 1;
            const std::size_t rows = file_lines(journal) > 0 ? file_lines(journal) - 1 : 0;
            midway += !ended && rows > 0 && rows < 40;
            ASSERT_LT(kills, 200);
        }
        // The run that ended wrote nothing but the journal; the outputs come
        // from a resume that has every row already.
        const auto r = labtest::lab(with({"--journal", journal, "--resume", "--csv", (dir / "r.csv").string(),
                                          "--json", (dir / "r.json").string()}));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(untimed_table(r.out), untimed_table(one.out));
        EXPECT_EQ(untimed(labtest::slurp(dir / "r.csv")), untimed(labtest::slurp(dir / "one.csv")));
        EXPECT_EQ(json_rows(labtest::slurp(dir / "r.json")), json_rows(labtest::slurp(dir / "one.json")));
        EXPECT_EQ(lines(labtest::slurp(journal)), 1 + 4 * 10) << "kills: " << kills;
    }
    EXPECT_GE(midway, 3);
}

TEST(Journal, ACutShortLastLineIsDroppedAndItsRowRunsAgain)
{
    const TempDir dir;
    pictures(dir, 2);
    const std::string journal = (dir / "j.jsonl").string();
    const auto one = labtest::lab(sweep_args(dir, {"--journal", journal, "--csv", (dir / "one.csv").string()}));
    ASSERT_EQ(one.status, 1) << one.err;
    const std::string whole = labtest::slurp(journal);
    // The journal as a kill may leave it: its last row half written.
    const auto last = whole.rfind('\n', whole.size() - 2);
    labtest::spit(journal, whole.substr(0, last + 1 + (whole.size() - last) / 2));
    const auto r = labtest::lab(sweep_args(dir, {"--journal", journal, "--resume", "--csv", (dir / "r.csv").string()}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
    EXPECT_EQ(untimed_table(r.out), untimed_table(one.out));
    EXPECT_EQ(untimed(labtest::slurp(dir / "r.csv")), untimed(labtest::slurp(dir / "one.csv")));
    EXPECT_EQ(lines(labtest::slurp(journal)), lines(whole));
}

TEST(Journal, AnotherRunsJournalIsRefusedNamingWhatDiffers)
{
    const TempDir dir;
    pictures(dir, 2);
    const std::string journal = (dir / "j.jsonl").string();
    ASSERT_EQ(labtest::lab(sweep_args(dir, {"--journal", journal})).status, 1);
    const auto before = entries(dir.path);
    const struct {
        std::vector<std::string> args;
        std::string what;
    } cases[] = {
        {{"sweep", (dir / "pics").string(), "--factors", "0,2", "--journal", journal, "--resume"}, "the factors differ (0,1,2,6 there, 0,2 here)"},
        {{"sweep", (dir / "pics" / "p0.png").string(), "--factors", "0,1,2,6", "--codec", "jpeg:20,90", "--codec", "webp:50", "--journal", journal, "--resume"}, "the pictures differ"},
        {sweep_args(dir, {"--butteraugli", "--journal", journal, "--resume"}), "the butteraugli differ"},
        {sweep_args(dir, {"--shard", "0/2", "--journal", journal, "--resume"}), "the shard differ"},
        {sweep_args(dir, {"--scheme-coder", "effort=3", "--journal", journal, "--resume"}),
         "the scheme_coder differ (effort=7 there, effort=3 here)"},
        {sweep_args(dir, {"--journal", journal, "--csv", (dir / "x.csv").string()}), "--resume goes on with it"},
    };
    for (const auto& c : cases) {
        const auto r = labtest::lab(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(entries(dir.path), before);

    // A picture replaced since, by one of other pixels or of another size:
    // refused by its name, its rows never joined to the other picture's.
    const std::string p1 = (dir / "pics" / "p1.png").string(), kept = labtest::slurp(p1);
    for (const auto& [w, h] : {std::pair{40u, 28u}, std::pair{41u, 28u}}) {
        labtest::write_rgb_png(p1, labtest::random_picture(w, h, 99));
        const auto r = labtest::lab(sweep_args(dir, {"--journal", journal, "--resume"}));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(p1 + " has changed since (bytes:hash "), std::string::npos) << r.err;
    }
    labtest::spit(p1, kept);
    EXPECT_EQ(labtest::lab(sweep_args(dir, {"--journal", journal, "--resume"})).status, 1);
}

// One journal, one run: a second run given it while the first lives (a
// requeued task still running) is refused in one line, and the journal holds
// each row once, so that it resumes and merges.
TEST(Journal, TwoRunsOnOneJournalNeverBothRun)
{
    const TempDir dir;
    pictures(dir, 4);
    const std::string journal = (dir / "j.jsonl").string();
    const auto args = sweep_args(dir, {"--codec", "avif:30,60", "--codec", "jxl:40", "--jobs", "1", "--journal",
                                       journal, "--resume"});
    const pid_t first = start_lab(args);
    while (file_lines(journal) < 1)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Held still, holding its lock, while the second run tries: however fast
    // the first would otherwise get to its end.
    kill(first, SIGSTOP);
    const auto second = labtest::lab(args);
    kill(first, SIGCONT);
    int ws = 0;
    ASSERT_EQ(waitpid(first, &ws, 0), first);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_EQ(second.err, "tarvelon-lab: " + journal +
                              ": in use by another run (which holds its lock): one journal takes one run at a time\n");
    EXPECT_EQ(file_lines(journal), 1u + 4 * 10);
    EXPECT_EQ(labtest::lab({"merge", journal}).status, 1);

    // With --journal-wait the second run waits for the first to end, reads
    // the journal only then and goes on after it: each row once, whether the
    // first then finishes its rows or is killed in the middle of them. The
    // first is paused until the second says it waits, so that the two meet
    // whatever the machine's speed.
    for (const bool kill_first : {false, true}) {
        const std::string waited = (dir / ("waited-" + std::to_string(kill_first) + ".jsonl")).string();
        const std::string err = (dir / "second.err").string();
        auto with = [&](const char* wait) {
            auto v = sweep_args(dir, {"--codec", "avif:30,60", "--codec", "jxl:40", "--jobs", "1", "--journal",
                                      waited, "--resume"});
            v.insert(v.end(), {"--journal-wait", wait});
            return v;
        };
        const pid_t first = start_lab(with("0"));
        while (file_lines(waited) < 2)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        kill(first, SIGSTOP);
        const pid_t second = start_lab(with("600"), err);
        while (labtest::slurp(err).find(waited + ": in use by another run: waiting up to 600 s for it to end\n") ==
               std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(first, kill_first ? SIGKILL : SIGCONT);
        int first_ws = 0;
        ASSERT_EQ(waitpid(first, &first_ws, 0), first);
        ASSERT_EQ(waitpid(second, &ws, 0), second);
        EXPECT_EQ(WIFSIGNALED(first_ws), kill_first);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << labtest::slurp(err);
        EXPECT_NE(labtest::slurp(err).find(waited + ": in use by another run, which ended after "), std::string::npos)
            << labtest::slurp(err);
        EXPECT_EQ(file_lines(waited), 1u + 4 * 10);
        EXPECT_EQ(labtest::lab({"merge", waited}).status, 1);
    }
    // Its wait has a bound: a journal whose lock stays held is refused after it.
    {
        const int held = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        auto v = args;
        v.insert(v.end(), {"--journal-wait", "1"});
        const auto refused = labtest::lab(v);
        ::close(held);
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_EQ(refused.err, "tarvelon-lab: " + journal + ": in use by another run: waiting up to 1 s for it to end\n" +
                                   "tarvelon-lab: " + journal +
                                   ": in use by another run (which holds its lock) for 1 s: one journal takes one "
                                   "run at a time\n");
        EXPECT_EQ(file_lines(journal), 1u + 4 * 10);
    }
    // A picture named twice is swept once, so that its journal resumes too.
    const std::string twice = (dir / "twice.jsonl").string();
    const auto named_twice = [&] {
        return labtest::lab({"sweep", (dir / "pics").string(), (dir / "pics" / "p2.png").string(), "--factors",
                             "0,2", "--journal", twice, "--resume"});
    };
    for (int run = 0; run < 2; ++run) {
        const auto r = named_twice();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "tarvelon-lab: " + (dir / "pics" / "p2.png").string() + ": named twice, swept once\n");
        EXPECT_EQ(file_lines(twice), 1u + 4 * 2);
    }
    EXPECT_EQ(labtest::lab({"merge", twice}).status, 0);
}

TEST(Merge, PartsThatAreNotOneWholeRunAreRefusedNamingThePairs)
{
    const TempDir dir;
    pictures(dir, 2);
    std::vector<std::string> parts;
    for (int k = 0; k < 3; ++k) {
        parts.push_back((dir / ("s" + std::to_string(k) + ".jsonl")).string());
        ASSERT_LE(labtest::lab(sweep_args(dir, {"--shard", std::to_string(k) + "/3", "--journal", parts.back()})).status, 1);
    }
    const std::string other = (dir / "other.jsonl").string();
    ASSERT_EQ(labtest::lab({"sweep", (dir / "pics").string(), "--factors", "0", "--shard", "0/3", "--journal", other}).status, 0);
    const std::string split = (dir / "split.jsonl").string();
    ASSERT_LE(labtest::lab(sweep_args(dir, {"--shard", "0/2", "--journal", split})).status, 1);
    ASSERT_LE(labtest::lab(sweep_args(dir, {"--csv", (dir / "s.csv").string(), "--json", (dir / "s.json").string()})).status, 1);
    // A part of another version of the lab.
    const std::string old = (dir / "old.jsonl").string();
    std::string text = labtest::slurp(parts[2]);
    text.replace(text.find("\"lab\": \"") + 8, 1, "9");
    labtest::spit(old, text);
    // JSON results of an older sweep, which recorded no run header.
    const std::string older = (dir / "older.json").string();
    text = labtest::slurp(dir / "s.json");
    const auto run = text.find(", \"run\": ");
    text.erase(run, text.find("},\n\"rows\"") - run);
    labtest::spit(older, text);
    ASSERT_EQ(run_of(text), "no run");
    const auto before = entries(dir.path);
    const std::string csv = (dir / "m.csv").string();
    const struct {
        std::vector<std::string> parts;
        std::string what;
    } cases[] = {
        {{parts[0], parts[1]}, "pairs in no part: "},
        {{parts[0], parts[1], parts[2], parts[1]}, "pairs in two parts: "},
        {{parts[0], parts[1], other}, "the factors differ"},
        {{parts[0], parts[1], split}, "another split"},
        {{parts[0], parts[1], old}, "written by tarvelon-lab 9"},
        {{parts[0], (dir / "none.jsonl").string()}, "cannot open"},
        {{parts[0], (dir / "pics" / "p0.png").string()}, "p0.png:1:"},
        {{parts[0], (dir / "s.csv").string()}, "s.csv: CSV results do not record the run's arguments"},
        {{parts[0], older}, "older.json: JSON results that do not record the run's arguments"},
        {{parts[0], parts[1], (dir / "s.json").string()},
         "s.json: a part of another split than " + parts[0] + " (unsharded and shards of 3)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"merge"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        args.insert(args.end(), {"--csv", csv});
        const auto r = labtest::lab(args);
        EXPECT_GE(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(entries(dir.path), before);
    // The missing pairs named, and merged without them when allowed.
    const auto missing = labtest::lab({"merge", parts[0], parts[2]});
    EXPECT_NE(missing.err.find(" with "), std::string::npos) << missing.err;
    const auto allowed = labtest::lab({"merge", parts[0], parts[2], "--allow-missing", "--csv", csv});
    EXPECT_LE(allowed.status, 1) << allowed.err;
    EXPECT_LT(labtest::read_csv(labtest::slurp(csv)).size(), 14u);
    EXPECT_GT(labtest::read_csv(labtest::slurp(csv)).size(), 0u);
}

TEST(Report, ShardReportsMergeIntoTheUnshardedReport)
{
    const TempDir dir;
    pictures(dir, 3);
    const std::vector<std::string> rs{"--factors", "0,1,3", "--codec", "jpeg:40"};
    auto report = [&](const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> a{"report", (dir / "pics").string()};
        a.insert(a.end(), rs.begin(), rs.end());
        a.insert(a.end(), more.begin(), more.end());
        a.insert(a.end(), {"--out", (dir / out).string()});
        return labtest::lab(a);
    };
    ASSERT_EQ(report("one", {}).status, 1);
    std::vector<std::string> merge{"report", "--merge"};
    for (int k = 0; k < 2; ++k) {
        ASSERT_LE(report("part" + std::to_string(k), {"--shard", std::to_string(k) + "/2"}).status, 1);
        merge.push_back((dir / ("part" + std::to_string(k))).string());
    }
    merge.insert(merge.end(), {"--out", (dir / "merged").string()});
    const auto m = labtest::lab(merge);
    EXPECT_EQ(m.status, 1) << m.err;
    EXPECT_EQ(untimed(labtest::slurp(dir / "merged/results.csv")), untimed(labtest::slurp(dir / "one/results.csv")));
    EXPECT_EQ(json_rows(labtest::slurp(dir / "merged/results.json")), json_rows(labtest::slurp(dir / "one/results.json")));
    EXPECT_EQ(run_of(labtest::slurp(dir / "merged/results.json")), run_of(labtest::slurp(dir / "one/results.json")));
    std::set<std::string> one, merged;
    for (const auto& e : fs::recursive_directory_iterator(dir / "one/pictures"))
        one.insert(fs::relative(e.path(), dir / "one").string() + " " + labtest::slurp(e.path()));
    for (const auto& e : fs::recursive_directory_iterator(dir / "merged/pictures"))
        merged.insert(fs::relative(e.path(), dir / "merged").string() + " " + labtest::slurp(e.path()));
    EXPECT_EQ(merged, one);
    // The page, but for the time it was made, the threads it was made with
    // and the table's rows (whose values are the CSV's, above, and its
    // timings the runs' own).
    const auto page = [](std::string html) {
        for (const auto& [from, to] : {std::pair{"<time", "</time>"}, {"<dt>Threads</dt><dd>", "</dd>"},
                                       {"<noscript><div class=\"scroll\"><table class=\"plain\"", "</noscript>"}})
            for (std::size_t at; (at = html.find(from)) != std::string::npos;) {
                const std::size_t end = html.find(to, at);
                if (end == std::string::npos)
                    break;
                html.erase(at, end + std::string_view(to).size() - at);
            }
        return html;
    };
    EXPECT_EQ(page(labtest::slurp(dir / "merged/index.html")), page(labtest::slurp(dir / "one/index.html")));

    // A part that lost a picture its marker lists is refused, the earlier
    // merged report kept, rather than a page pointing to nothing.
    const fs::path lost = *std::find_if(fs::directory_iterator(dir / "part1/pictures"), fs::directory_iterator(),
                                        [](const fs::directory_entry&) { return true; });
    fs::remove(lost);
    const std::string before = labtest::slurp(dir / "merged/index.html");
    const auto refused = labtest::lab(merge);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.err, "tarvelon-lab: " + (dir / "part1").string() + ": pictures/" + lost.filename().string() +
                               ", which its report wrote, is missing; the report is not whole\n");
    EXPECT_EQ(labtest::slurp(dir / "merged/index.html"), before);

    // A part whose scheme rows have no checksums (an earlier lab's, which
    // kept their pictures instead) is refused too: its page could check none.
    ASSERT_LE(report("part1", {"--shard", "1/2"}).status, 1);
    const fs::path sum = *std::find_if(fs::directory_iterator(dir / "part0/pictures"), fs::directory_iterator(),
                                       [](const fs::directory_entry& e) { return e.path().extension() == ".sum"; });
    fs::remove(sum);
    const std::string marker = labtest::slurp(dir / "part0/.tarvelon-report");
    const std::string line = "pictures/" + sum.filename().string() + "\n";
    ASSERT_NE(marker.find(line), std::string::npos);
    labtest::spit(dir / "part0/.tarvelon-report", std::string(marker).erase(marker.find(line), line.size()));
    const auto unchecked = labtest::lab(merge);
    EXPECT_EQ(unchecked.status, 2) << unchecked.err;
    // After the failed rows' lines, as a merge says them.
    EXPECT_TRUE(unchecked.err.ends_with("\ntarvelon-lab: pictures/" + sum.filename().string() +
                                        ": no part holds this checksum of a scheme row's picture (a part made by "
                                        "an earlier lab, which cannot be merged)\n"))
        << unchecked.err;
    EXPECT_EQ(labtest::slurp(dir / "merged/index.html"), before);
}

// The merged report written into one of its parts would change that part
// (its own report could not be made again), and a folder inside a part is
// what a part's pictures are: refused before anything is written, however
// the folders are spelled, and a folder that holds a part the same.
TEST(Report, AMergedReportNeverInsideAPartNorAroundOne)
{
    const TempDir dir;
    pictures(dir, 2);
    std::vector<std::string> parts;
    for (int k = 0; k < 2; ++k) {
        const std::string part = (dir / ("part" + std::to_string(k))).string();
        ASSERT_LE(labtest::lab({"report", (dir / "pics").string(), "--factors", "1", "--shard",
                                std::to_string(k) + "/2", "--out", part})
                      .status,
                  1);
        parts.push_back(part);
    }
    fs::create_directory_symlink(dir / "part0", dir / "link");
    const auto listing = [&] {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.path))
            files.insert(e.path().string() + " " +
                         (e.is_regular_file() ? std::to_string(std::hash<std::string>{}(labtest::slurp(e.path())))
                                              : ""));
        return files;
    };
    const auto before = listing();
    const struct {
        std::string out, line; // the line's start
    } cases[] = {
        {"part0/sub", "--out part0/sub is inside the part "},
        {"part0/pictures/x", "--out part0/pictures/x is inside the part "},
        {"link/sub", "--out link/sub is inside the part "},
        {"part1/../part0/deeper/still", "--out part1/../part0/deeper/still is inside the part "},
        {".", "--out . holds the part "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> merge{"report", "--merge"};
        merge.insert(merge.end(), parts.begin(), parts.end());
        merge.insert(merge.end(), {"--out", c.out});
        const auto r = labtest::lab(merge, dir.path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("tarvelon-lab: " + c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(listing(), before);
    }
}

} // namespace
