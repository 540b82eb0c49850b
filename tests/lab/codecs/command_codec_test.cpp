// Codecs defined by their command lines (--codec-file), run through the lab
// as a user runs them: their rows against the built-in codec they wrap, the
// programs that misbehave, the definitions that are refused, and what the
// cache and a journal make of a changed definition or program.
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using labtest::lab;
using labtest::read_csv;
using labtest::slurp;
using labtest::spit;

const std::string sample = TARVELON_SAMPLE;

// cjpeg and djpeg as the built-in jpeg codes: baseline tables, the accurate
// integer DCT both ways, and the built-in's subsampling key as cjpeg -sample.
const std::string cjpeg_codecs = R"({"codecs": [{"name": "cjpeg",
  "encode": ["cjpeg", "-baseline", "-dct", "int", "-sample", "{sample}", "-quality", "{quality}",
             "-outfile", "{out}", "{in}"],
  "decode": ["djpeg", "-dct", "int", "-outfile", "{out}", "{in}"],
  "input": "ppm", "output": "ppm", "extension": "jpg", "qualities": true,
  "keys": {"sample": {"values": ["2x2", "2x1", "1x1"], "default": "2x2"}},
  "version": ["cjpeg", "-version"]}]})";

// A codec of one shell script for encoding and one for decoding, each run
// as sh -c SCRIPT sh IN OUT (so $1 and $2), for at most `timeout` seconds.
std::string script_codec(const std::string& name, const std::string& encode, const std::string& decode,
                         int timeout = 600)
{
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s)
            q += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return q + "\"";
    };
    return "{\"name\": " + quoted(name) + ", \"encode\": [\"sh\", \"-c\", " + quoted(encode) +
           ", \"sh\", \"{in}\", \"{out}\"], \"decode\": [\"sh\", \"-c\", " + quoted(decode) +
           ", \"sh\", \"{in}\", \"{out}\"], \"input\": \"ppm\", \"output\": \"ppm\", \"extension\": \"raw\", "
           "\"qualities\": false, \"timeout\": " +
           std::to_string(timeout) + "}";
}

// The rows of a CSV by their codec name and quality ("cjpeg 30").
std::map<std::string, std::map<std::string, std::string>> by_setting(const std::string& csv)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    for (auto& row : labtest::without_timings(read_csv(csv)))
        out[row["codec"] + " " + row["quality"] + " " + row["options"]] = row;
    return out;
}

TEST(CommandCodec, CjpegAndDjpegGiveTheBuiltInJpegsRows)
{
    labtest::need_program("cjpeg", "libjpeg-turbo-progs");
    const labtest::TempDir dir;
    spit(dir.path / "codecs.json", cjpeg_codecs);
    // Each pair: the defined codec's setting, the built-in's of the same meaning.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"cjpeg:5,20,50,75,95,100", "jpeg:5,20,50,75,95,100"},
        {"cjpeg:30:sample=1x1", "jpeg:30:subsampling=444"},
        {"cjpeg:60:sample=2x1", "jpeg:60:subsampling=422"},
    };
    std::vector<std::string> args{"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--csv",
                                  (dir.path / "rows.csv").string(), sample};
    for (const auto& [mine, built_in] : pairs)
        args.insert(args.end(), {"--codec", mine, "--codec", built_in});
    const auto ran = lab(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto rows = by_setting(slurp(dir.path / "rows.csv"));
    const std::vector<std::tuple<std::string, std::string>> same{
        {"cjpeg 5 ", "jpeg 5 "},   {"cjpeg 20 ", "jpeg 20 "}, {"cjpeg 50 ", "jpeg 50 "},
        {"cjpeg 75 ", "jpeg 75 "}, {"cjpeg 95 ", "jpeg 95 "}, {"cjpeg 100 ", "jpeg 100 "},
        {"cjpeg 30 sample=1x1", "jpeg 30 subsampling=444"},   {"cjpeg 60 sample=2x1", "jpeg 60 subsampling=422"},
    };
    for (const auto& [mine, built_in] : same) {
        ASSERT_TRUE(rows.count(mine) && rows.count(built_in)) << mine;
        auto a = rows.at(mine);
        auto b = rows.at(built_in);
        for (auto* r : {&a, &b})
            r->erase("codec"), r->erase("options");
        EXPECT_EQ(a, b) << mine << " against " << built_in;
        EXPECT_NE(a.at("bytes"), "");
    }
    // Its provenance names the version its command reported and its programs.
    const auto json = lab({"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--codec", "cjpeg:50",
                           "--json", (dir.path / "rows.json").string(), sample});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string provenance = slurp(dir.path / "rows.json");
    EXPECT_NE(provenance.find("\"library\": \"libjpeg-turbo version"), std::string::npos) << provenance;
    EXPECT_NE(provenance.find("encode program /usr/bin/cjpeg "), std::string::npos);
}

TEST(CommandCodec, AProgramThatMisbehavesGivesAFailedRowAndTheSweepGoesOn)
{
    const labtest::TempDir dir;
    const std::string pid_file = (dir.path / "left.pid").string();
    // A program that copies its input: a lossless codec of the picture's PPM.
    const std::string copy = "cp \"$1\" \"$2\"";
    struct Case {
        std::string name, encode, decode;
        int timeout;
        std::string error;
    };
    const std::vector<Case> cases{
        {"exits1", "echo 'no such option' >&2; exit 1", copy, 600, "exits1 encode: exited with status 1: no such option"},
        // Three seconds: time enough for the shell to start its child.
        {"sleeps", "sleep 300 & echo $! > '" + pid_file + "'; wait", copy, 3,
         "sleeps encode: ran past its timeout of 3 s and was killed"},
        {"silent", "true", copy, 600, "silent encode: wrote nothing to its {out}"},
        {"garbage", copy, "echo garbage > \"$2\"", 600, "garbage decode: its {out} is not a picture the lab reads"},
        {"small", copy, "printf 'P6 2 2 255 ' > \"$2\"; head -c 12 /dev/zero >> \"$2\"", 600,
         "decoded to 2 x 2 pixels"},
        {"noisy", "head -c 8000000 /dev/zero | tr '\\0' x >&2; echo; echo 'the last words' >&2; exit 3", copy, 600,
         "noisy encode: exited with status 3: the last words"},
        {"killed", "kill -9 $$", copy, 600, "killed encode: killed by signal 9 (SIGKILL)"},
    };
    std::string file = "{\"codecs\": [";
    std::vector<std::string> args{"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--csv",
                                  (dir.path / "rows.csv").string(), "--codec", "jpeg:50", sample};
    for (const auto& c : cases) {
        file += (file.back() == '[' ? "" : ", ") + script_codec(c.name, c.encode, c.decode, c.timeout);
        args.insert(args.end(), {"--codec", c.name});
    }
    spit(dir.path / "codecs.json", file + "]}");
    // The rows' private folders in a temporary folder of this test's own, so
    // that another run's beside it are not taken for this one's.
    const fs::path tmp = dir.path / "tmp";
    fs::create_directory(tmp);
    args.insert(args.begin(), {"env", "TMPDIR=" + tmp.string(), TARVELON_LAB});
    const auto ran = labtest::run(args);
    EXPECT_EQ(ran.status, 1) << ran.err;
    // Megabytes on a program's standard error are not the lab's.
    EXPECT_LT(ran.err.size(), 20000u);
    const auto rows = read_csv(slurp(dir.path / "rows.csv"));
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (const auto& c : cases) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.at("codec") == c.name; });
        ASSERT_NE(row, rows.end()) << c.name;
        EXPECT_NE(row->at("error").find(c.error), std::string::npos) << c.name << ": " << row->at("error");
        EXPECT_EQ(row->at("bytes"), "") << c.name;
    }
    const auto jpeg = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.at("codec") == "jpeg"; });
    ASSERT_NE(jpeg, rows.end());
    EXPECT_EQ(jpeg->at("error"), "");
    // The child the timed-out command left running went with its group (on
    // a machine slow enough that the shell had not started it when its time
    // was up, there is no child, and nothing to leave).
    const std::string left = fs::exists(pid_file) ? slurp(pid_file) : "";
    if (left.find_first_of("0123456789") != std::string::npos) {
        const int pid = std::stoi(left);
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "sleep " << pid << " lives: " << stat;
        if (stat.empty()) {
            EXPECT_NE(::kill(pid, 0), 0);
        }
    }
    // Nothing of the rows' private folders is left.
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(CommandCodec, ARunEndedByASignalTakesItsProgramsAndFoldersWithIt)
{
    // The encoder writes its own id and that of a child it leaves, then
    // waits; SIGTERM (as SIGINT and SIGHUP: a background job of a shell
    // ignores SIGINT) goes to the lab once both ids are there, no sooner and
    // however long the lab takes to get so far.
    const labtest::TempDir dir;
    const std::string ids = (dir.path / "ids").string();
    spit(dir.path / "codecs.json",
         "{\"codecs\": [" + script_codec("waits", "sleep 300 & echo $$ $! > '" + ids + "'; wait", "cp \"$1\" \"$2\"") +
             "]}");
    const std::string lab_program = TARVELON_LAB;
    // Its private folders in a temporary folder of this test's own.
    const fs::path tmp = dir.path / "tmp";
    fs::create_directory(tmp);
    const auto ran = labtest::run(
        {"sh", "-c",
         "TMPDIR=\"$4\" \"$0\" sweep --codec-file \"$1\" --codec waits \"$2\" & lab=$!; "
         "while [ ! -s \"$3\" ]; do sleep 0.05; done; kill -TERM $lab; wait $lab; echo $?",
         lab_program, (dir.path / "codecs.json").string(), sample, ids, tmp.string()});
    EXPECT_EQ(ran.out, "143\n") << ran.err; // ended by the signal, as it ends any run
    std::istringstream words(slurp(ids));
    int shell = 0, child = 0;
    words >> shell >> child;
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    for (const int pid : {shell, child}) {
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << pid << " lives: " << stat;
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(CommandCodec, NoShellStandsBetweenAPathAndTheProgram)
{
    const labtest::TempDir dir;
    const fs::path folder = dir.path / "a folder's \"name\" $HOME;";
    fs::create_directories(folder);
    const fs::path picture = folder / "it's a \"cat\" `x`.bmp";
    fs::copy_file(sample, picture);
    // The program sees exactly the arguments the definition gives, spaces,
    // quotes and all.
    spit(dir.path / "codecs.json",
         R"({"codecs": [{"name": "copy", "encode": ["cp", "{in}", "{out}"], "decode": ["cp", "{in}", "{out}"],
             "input": "bmp", "output": "bmp", "extension": "bmp it's", "qualities": false}]})");
    EXPECT_EQ(lab({"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--codec", "copy",
                   picture.string()})
                  .status,
              2); // an extension holds no space or quote
    spit(dir.path / "codecs.json",
         R"({"codecs": [{"name": "copy", "encode": ["cp", "{in}", "{out}"], "decode": ["cp", "{in}", "{out}"],
             "input": "bmp", "output": "bmp", "extension": "bmp", "qualities": false}]})");
    const auto ran = lab({"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--codec", "copy",
                          "--csv", (dir.path / "rows.csv").string(), picture.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto rows = read_csv(slurp(dir.path / "rows.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("error"), "");
    EXPECT_EQ(rows[0].at("max_error"), "0"); // a copy: the picture itself
    EXPECT_EQ(rows[0].at("bytes"), std::to_string(fs::file_size(sample)));
}

TEST(CommandCodec, ABadDefinitionIsRefusedInOneLineBeforeAnyRow)
{
    const labtest::TempDir dir;
    const std::string good = R"("encode": ["cp", "{in}", "{out}"], "decode": ["cp", "{in}", "{out}"],
        "input": "ppm", "output": "ppm", "extension": "ppm", "qualities": false)";
    struct Case {
        std::string file, line;
    };
    const std::vector<Case> cases{
        {"{\"codecs\": [", "not JSON: line 1"},
        {R"({"codecs": [{"name": "a", "encode": ["cp", "{in}", "{out}"], "input": "ppm", "output": "ppm",
           "extension": "ppm", "qualities": false}]})",
         "codec 'a': \"decode\": missing"},
        {R"({"codecs": [{"name": "a", "encode": ["cp", "{in}", "{qualty}", "{out}"], "decode": ["cp", "{in}", "{out}"],
           "input": "ppm", "output": "ppm", "extension": "ppm", "qualities": true}]})",
         "codec 'a': \"encode\": unknown placeholder {qualty}"},
        {R"({"codecs": [{"name": "a", "encode": ["cp", "{quality}", "{in}", "{out}"], "decode": ["cp", "{in}", "{out}"],
           "input": "ppm", "output": "ppm", "extension": "ppm", "qualities": false}]})",
         "codec 'a': \"encode\": unknown placeholder {quality}"},
        {"{\"codecs\": [{\"name\": \"jpeg\", " + good + "}]}", "codec 'jpeg': \"name\": a built-in codec's name"},
        {"{\"codecs\": [{\"name\": \"a\", " + good + "}, {\"name\": \"a\", " + good + "}]}",
         "codec 'a': \"name\": defined twice"},
        {"{\"codecs\": [{\"name\": \"a\", " + good + ", \"input\": \"tiff\"}]}", "not JSON"}, // a key twice
        {"{\"codecs\": [{\"name\": \"a\", " + good + ", \"keys\": {\"k\": {\"values\": [\"1\"], \"default\": \"2\"}}}]}",
         "codec 'a': \"keys\": \"k\": \"default\" is not one of its values"},
        {"{\"codecs\": [{\"name\": \"a\", \"encode\": [\"no-such-program-here\", \"{in}\", \"{out}\"], "
         "\"decode\": [\"cp\", \"{in}\", \"{out}\"], \"input\": \"ppm\", \"output\": \"ppm\", \"extension\": \"ppm\", "
         "\"qualities\": false}]}",
         "codec 'a': \"encode\": no program 'no-such-program-here' on the PATH"},
        {"{\"codecs\": [{\"name\": \"a\", " + good + ", \"version\": [\"false\"]}]}",
         "codec 'a': \"version\": exited with status 1"},
        {"{\"codecs\": [{\"name\": \"a\", " + good + ", \"timeout\": 0}]}", "codec 'a': \"timeout\": not a number"},
        {"{\"codecs\": [{\"name\": \"a\", " + good + ", \"extra\": 1}]}", "codec 'a': \"extra\": not a field"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path / "bad codecs.json";
        spit(file, c.file);
        for (const char* command : {"sweep", "report"}) {
            std::vector<std::string> args{command, "--codec-file", file.string(), "--codec", "jpeg:50", sample};
            if (std::string(command) == "report")
                args.insert(args.end(), {"--out", (dir.path / "report").string()});
            const auto ran = lab(args);
            EXPECT_EQ(ran.status, 2) << c.line;
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
            EXPECT_NE(ran.err.find(file.string() + ": "), std::string::npos) << ran.err;
            EXPECT_NE(ran.err.find(c.line), std::string::npos) << ran.err;
            EXPECT_EQ(ran.out, "");
            EXPECT_FALSE(fs::exists(dir.path / "report"));
        }
    }
    // The same name in two files given together.
    spit(dir.path / "one.json", "{\"codecs\": [{\"name\": \"a\", " + good + "}]}");
    const auto twice = lab({"sweep", "--codec-file", (dir.path / "one.json").string(), "--codec-file",
                            (dir.path / "one.json").string(), "--codec", "a", sample});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("codec 'a': \"name\": defined already"), std::string::npos) << twice.err;
}

TEST(CommandCodec, ARowIsReusedOnlyWhileItsDefinitionAndProgramsAreTheSame)
{
    const labtest::TempDir dir;
    const fs::path program = dir.path / "encoder";
    auto write_program = [&](const std::string& comment) {
        spit(program, "#!/bin/sh\n# " + comment + "\ncp \"$1\" \"$2\"\n");
        fs::permissions(program, fs::perms::owner_all);
    };
    auto write_file = [&](const std::string& extra) {
        spit(dir.path / "codecs.json", "{\"codecs\": [{\"name\": \"mine\", \"encode\": [\"" + program.string() +
                                             "\", \"{in}\", \"{out}\"" + extra +
                                             "], \"decode\": [\"cp\", \"{in}\", \"{out}\"], \"input\": \"ppm\", "
                                             "\"output\": \"ppm\", \"extension\": \"ppm\", \"qualities\": false}]}");
    };
    auto sweep = [&](const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"sweep", "--codec-file", (dir.path / "codecs.json").string(), "--codec",
                                      "mine", "--cache", (dir.path / "cache").string(), sample};
        args.insert(args.end(), more.begin(), more.end());
        return lab(args);
    };
    write_program("first");
    write_file("");
    struct Step {
        std::function<void()> change;
        const char* reused;
    };
    const std::vector<std::pair<std::string, Step>> steps{
        {"first run", {[] {}, "reused 0 of 1 rows"}},
        {"unchanged", {[] {}, "reused 1 of 1 rows"}},
        {"program rebuilt", {[&] { write_program("second"); }, "reused 0 of 1 rows"}},
        {"unchanged again", {[] {}, "reused 1 of 1 rows"}},
        {"definition changed", {[&] { write_file(", \"-p\""); }, "reused 0 of 1 rows"}},
        {"unchanged at last", {[] {}, "reused 1 of 1 rows"}},
        {"only a comment added", {[&] { write_file(", \"-p\"], \"comment\": [\"a note\""); }, "reused 1 of 1 rows"}},
    };
    for (const auto& [what, step] : steps) {
        step.change();
        const auto ran = sweep();
        ASSERT_EQ(ran.status, 0) << what << ": " << ran.err;
        EXPECT_NE(ran.err.find(step.reused), std::string::npos) << what << ": " << ran.err;
    }

    // A journal of the codec's earlier definition is refused, by its name.
    const std::string journal = (dir.path / "run.journal").string();
    ASSERT_EQ(sweep({"--journal", journal}).status, 0);
    EXPECT_EQ(sweep({"--journal", journal, "--resume"}).status, 0);
    write_program("third");
    const auto refused = sweep({"--journal", journal, "--resume"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("codec mine has changed since"), std::string::npos) << refused.err;
}

// docs/lab.md's "Codecs of your own" as a reader takes it: the file it shows
// is the one in docs/codecs/, and its command lines run as written from the
// repository root, each pair of rows equal but for their timings.
TEST(CommandCodec, TheDocsExampleRunsAsWritten)
{
    const fs::path root = fs::path(sample).parent_path().parent_path();
    const std::string page = slurp(root / "docs" / "lab.md");
    const std::size_t at = page.find("\n### Codecs of your own\n");
    ASSERT_NE(at, std::string::npos);
    const std::string section = page.substr(at, page.find("\n## ", at) - at);
    auto blocks = [&](const std::string& kind) {
        std::vector<std::string> out;
        const std::string open = "```" + kind + "\n";
        for (std::size_t b = section.find(open); b != std::string::npos; b = section.find(open, b + 1)) {
            const std::size_t from = b + open.size();
            out.push_back(section.substr(from, section.find("```", from) - from));
        }
        return out;
    };
    ASSERT_EQ(blocks("json").size(), 1u);
    EXPECT_EQ(blocks("json")[0], slurp(root / "docs" / "codecs" / "cjpeg.json"));
    std::size_t commands = 0;
    for (const auto& block : blocks("sh")) {
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
            ASSERT_EQ(args.at(0), "tarvelon-lab");
            args.erase(args.begin());
            const auto ran = lab(args, root);
            ASSERT_EQ(ran.status, 0) << line << ": " << ran.err;
            // The defined codec's rows, then the built-in's, the same but
            // for their settings and timings.
            const std::string table = labtest::without_timings(ran.out);
            std::vector<std::string> rows;
            std::istringstream out(table);
            for (std::string row; std::getline(out, row);)
                rows.push_back(row);
            ASSERT_EQ(rows.size() % 2, 1u) << ran.out;
            const std::size_t half = rows.size() / 2;
            ASSERT_GE(half, 1u);
            auto measures = [](const std::string& row) { return row.substr(row.find(" measured ")); };
            for (std::size_t i = 1; i <= half; ++i) {
                EXPECT_NE(rows[i].find(" cjpeg q"), std::string::npos) << ran.out;
                EXPECT_EQ(measures(rows[i]), measures(rows[i + half])) << ran.out;
            }
            ++commands;
        }
    }
    EXPECT_EQ(commands, 2u);
}

} // namespace
