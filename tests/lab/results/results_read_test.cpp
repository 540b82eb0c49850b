// Reading the lab's results back: its own files, columns it does not know,
// every malformed input named by file and line, and no input that crashes it.
#include "lab/results/read/results_read.hpp"
#include "lab/json/parse.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

namespace rr = tarvelon::lab::results;
using Kind = rr::Value::Kind;

// Unwraps a read that should have succeeded. An error is recorded as a failure but does not stop
// the test: the caller gets empty results. Callers therefore assert the row count before indexing,
// or use at(), which throws.
rr::Results ok(const rr::Read& r)
{
    if (const auto* e = std::get_if<rr::Error>(&r))
        ADD_FAILURE() << e->message();
    return std::holds_alternative<rr::Results>(r) ? std::get<rr::Results>(r) : rr::Results{};
}

// CSV has no types, so each field stays text until number() is asked for its value.
TEST(ResultsRead, CsvFieldsAsWrittenWhateverTheColumns)
{
    // The header ends in CRLF and the rows in LF, and the carriage return must not become part of
    // the name "note". The quoted field holds a comma, doubled quotes and a line end, none of
    // which may end it.
    const auto res = ok(rr::parse_csv("picture,msssim,note\r\n"
                                      "a.png,0.98,\"one, \"\"two\"\"\nthree\"\n"
                                      "b.png,,plain\n",
                                      "t.csv"));
    EXPECT_EQ(res.columns, (std::vector<std::string>{"picture", "msssim", "note"}));
    ASSERT_EQ(res.rows.size(), 2u);
    EXPECT_EQ(res.rows[0].find("note")->text, "one, \"two\"\nthree");
    EXPECT_EQ(rr::number(*res.rows[0].find("msssim")), 0.98);
    EXPECT_EQ(res.rows[1].line, 4u); // the quoted field's line end counts
    EXPECT_EQ(res.rows[1].find("msssim")->text, "");
    // An empty field is no number at all, rather than 0, so a missing measurement cannot pass for
    // a measured one.
    EXPECT_FALSE(rr::number(*res.rows[1].find("msssim")));
    // An unknown column gives a null pointer, which differs from a known column with an empty
    // field.
    EXPECT_EQ(res.rows[1].find("nothing"), nullptr);
}

TEST(ResultsRead, JsonAsAnArrayOrWithWhatWroteIt)
{
    // The second row has its keys in another order, which is accepted: the columns keep the first
    // row's order. The escapes cover a two-byte character, a surrogate pair that must join into
    // one four-byte character, and an escaped quote.
    const std::string rows = R"([{"picture": "a\u00e9\ud83d\ude00\"", "psnr": 31.5e0, "ssim": null,
                                  "ok": true, "options": {"speed": [6, 7]}},
                                 {"ssim": 0.5, "picture": "b", "psnr": -0, "ok": false, "options": {}}])";
    for (const std::string& text : {rows, R"({"lab": {"version": "1.2", "codecs": {"jpeg": "2.1"}}, "rows": )" + rows + "}"}) {
        const auto res = ok(rr::parse_json(text, "t.json"));
        EXPECT_EQ(res.columns, (std::vector<std::string>{"picture", "psnr", "ssim", "ok", "options"}));
        ASSERT_EQ(res.rows.size(), 2u);
        EXPECT_EQ(res.rows[0].find("picture")->text, "a\xC3\xA9\xF0\x9F\x98\x80\"");
        EXPECT_EQ(*res.rows[0].find("psnr"), (rr::Value{Kind::number, "31.5"})); // in the lab's form
        EXPECT_EQ(rr::number(*res.rows[0].find("psnr")), 31.5);
        EXPECT_EQ(res.rows[0].find("ssim")->kind, Kind::null);
        EXPECT_EQ(*res.rows[0].find("ok"), (rr::Value{Kind::boolean, "true"}));
        // A nested value is not taken apart: it is kept as JSON text with its kind set to object.
        EXPECT_EQ(*res.rows[0].find("options"), (rr::Value{Kind::object, R"({"speed": [6, 7]})"}));
        EXPECT_EQ(res.rows[1].line, 3u);
        if (res.lab) {
            EXPECT_EQ(res.lab->find("version")->text, "1.2");
            EXPECT_EQ(res.lab->find("codecs")->text, R"({"jpeg": "2.1"})");
        }
    }
}

// A journal may end in the middle of a write. What counts is the line end: a last line without one
// is left out and reported as torn, not treated as an error.
TEST(ResultsRead, JournalHeaderRowsAndATornLastLine)
{
    const std::string whole = "{\"journal\": 1, \"args\": {\"factors\": \"0,2\"}}\n"
                              "{\"picture\": \"a\", \"psnr\": 30}\n"
                              "{\"picture\": \"b\", \"psnr\": 31}\n";
    // Four endings: nothing, a row cut in mid-key, a row that is complete JSON but lacks its line
    // end, and seven zero bytes. The third matters most: it would parse, yet the results must
    // still hold two rows, not three.
    for (const std::string& tail : {std::string(), std::string("{\"picture\": \"c\", \"ps"),
                                    std::string("{\"picture\": \"c\", \"psnr\": 32}"),
                                    std::string(7, '\0')}) {
        const auto res = ok(rr::parse_json_lines(whole + tail, "j.jsonl"));
        ASSERT_TRUE(res.lab);
        EXPECT_EQ(res.lab->find("args")->text, "{\"factors\": \"0,2\"}");
        ASSERT_EQ(res.rows.size(), 2u);
        EXPECT_EQ(res.rows[1].find("picture")->text, "b");
        EXPECT_EQ(res.rows[1].line, 3u);
        EXPECT_EQ(res.whole_bytes, whole.size());
        EXPECT_EQ(res.torn_line, tail.empty() ? std::nullopt : std::optional<std::size_t>(4));
    }
    // Without a header, every line is a row.
    EXPECT_EQ(ok(rr::parse_json_lines("{\"journal\": 1}\n{\"journal\": 2}\n", "j.jsonl")).rows.size(), 1u);
    // An empty text is a valid journal with no rows, whereas the CSV and JSON readers refuse one,
    // as the table below shows.
    EXPECT_EQ(ok(rr::parse_json_lines("", "j.jsonl")).rows.size(), 0u);
}

// Each case gives a text, the line the error must name and a part of its message. Adding a case
// takes only a new table entry.
TEST(ResultsRead, EveryMalformedFileIsNamedByFileAndLine)
{
    enum F { csv, json, lines };
    const struct {
        F format;
        std::string text;
        std::size_t line;
        std::string what;
    } cases[] = {
        {csv, "", 0, "no header line"},
        {csv, "a,b\n1,2\n3\n", 3, "the row has 1 fields, the header 2"},
        {csv, "a,a\n", 1, "\"a\" twice"},
        {csv, "a,\n", 1, "empty column name"},
        {csv, "a,b\n1,\"2\n", 2, "without its closing quote"},
        {csv, "a,b\n1,\"2\"x\n", 2, "after a quoted field"},
        {csv, "a,b\n1,2\"\n", 2, "double quote inside"},
        {json, "", 1, "unexpected end of input"},
        {json, "[\n{\"a\": 1},\n{\"a\": 1,}\n]", 3, "expected string literal"},
        {json, "[{\"a\": 1, \"a\": 2}]", 1, "\"a\" twice"},
        {json, "[{\"a\": 1},\n{\"b\": 1}]", 2, "no column \"a\""},
        {json, "[{\"a\": 1},\n{\"a\": 1, \"b\": 1}]", 2, "a column \"b\""},
        {json, "[{\"a\": 01}]", 1, "'01' is not a JSON number"},
        {json, "[{\"a\": 1.}]", 1, "'1.' is not"},
        {json, "[{\"a\": nul}]", 1, "invalid literal"},
        {json, "[{\"a\": \"x\ty\"}]", 1, "control character"},
        {json, "[{\"a\": \"\\x\"}]", 1, "forbidden character after backslash"},
        {json, "[{\"a\": \"\\ud800\"}]", 1, "U+D800..U+DBFF must be followed"},
        {json, "[{\"a\": \"\\udc00\"}]", 1, "U+DC00..U+DFFF must follow"},
        {json, "[{\"a\": \"\\u12\"}]", 1, "4 hex digits"},
        {json, "[1]", 1, "a row is not a JSON object"},
        {json, "{\"rows\": {}}", 1, "not a JSON array"},
        {json, "{\"lab\": {}}", 1, "without \"rows\""},
        {json, "{\"rows\": [], \"more\": 1}", 1, "holds only"},
        {json, "{\"lab\": 3, \"rows\": []}", 1, "\"lab\" is not a JSON object"},
        {json, "[] []", 1, "expected end of input"},
        {json, std::string(100, '[') + std::string(100, ']'), 1, "deeper than 64"},
        {lines, "{\"a\": 1}\n\n{\"a\": 2}\n", 2, "unexpected end of input"},
        {lines, "{\"a\": 1}\n{\"a\": 2} x\n", 2, "expected end of input"},
        {lines, "{\"a\": 1}\n[1]\n", 2, "a row is not"},
        {lines, "{\"journal\": 1}\n{\"a\": 1}\n{\"b\": 1}\n", 3, "no column \"a\""},
    };
    for (const auto& c : cases) {
        const std::string name = c.format == csv ? "x.csv" : c.format == json ? "x.json" : "x.jsonl";
        // The format picks the parser, and the name made above goes in with the text, so the file
        // named in the error can be checked too.
        const rr::Read r = c.format == csv    ? rr::parse_csv(c.text, name)
                           : c.format == json ? rr::parse_json(c.text, name)
                                              : rr::parse_json_lines(c.text, name);
        const auto* e = std::get_if<rr::Error>(&r);
        // Stops here when a malformed text was accepted, since the checks below need an error to
        // look at.
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->file, name);
        EXPECT_EQ(e->line, c.line) << c.text << ": " << e->message();
        EXPECT_NE(e->what.find(c.what), std::string::npos) << c.text << ": " << e->message();
    }
}

// Both files come from one run, so any difference between them lies in the writing or the reading,
// not in the measurements.
TEST(ResultsRead, TheLabsOwnCsvAndJsonGiveTheSameRows)
{
    const labtest::TempDir dir;
    // The comma and the quotes in this name force the CSV writer to quote the field and double its
    // quotes, and the reader to undo both.
    labtest::write_rgb_png(dir / "a,\"b\".png", labtest::random_picture(16, 12, 3));
    labtest::write_rgb_png(dir / "c.png", labtest::random_picture(12, 16, 4));
    // Two pictures with three factors and one jpeg quality each make the 8 rows expected below.
    // The run ends with status 1 but must still write both files.
    const auto ran = labtest::lab({"sweep", dir.path.string(), "--factors", "0,1,2", "--codec", "jpeg:50",
                                   "--csv", (dir / "s.csv").string(), "--json", (dir / "s.json").string()});
    ASSERT_EQ(ran.status, 1) << ran.err; // factor 1 fails: a failed row's empty values are read too
    const auto csv = ok(rr::read_file((dir / "s.csv").string()));
    const auto json = ok(rr::read_file((dir / "s.json").string()));
    EXPECT_EQ(csv.format, rr::Format::csv);
    EXPECT_EQ(json.format, rr::Format::json);
    EXPECT_EQ(csv.columns, json.columns);
    ASSERT_EQ(csv.rows.size(), 8u);
    ASSERT_EQ(json.rows.size(), 8u);
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        // The loop runs over the JSON fields because they carry a kind, which decides how the
        // untyped CSV text is compared.
        for (const auto& [name, v] : json.rows[i].fields) {
            const rr::Value& text = *csv.rows[i].find(name);
            if (v.kind == Kind::string) {
                EXPECT_EQ(text.text, v.text) << name;
            } else if (v.kind == Kind::null) {
                // JSON has no way to write infinity, so null there can face either an empty CSV
                // field or "inf".
                EXPECT_TRUE(text.text.empty() || text.text == "inf") << name << " " << text.text;
            } else if (rr::number(v)) {
                // A tolerance is used because the two files need not write a number with the same
                // digits.
                EXPECT_NEAR(*rr::number(text), *rr::number(v), 1e-3) << name;
            }
        }
    }
}

// A name that is not UTF-8 is written so that any JSON reader takes it
// (\xHH for each stray byte) and reads back as the same bytes, whatever text
// the name holds; a file written before, with the raw bytes, reads the same.
TEST(ResultsRead, NamesOfRawBytesReadBackAsTheSameBytes)
{
    namespace js = tarvelon::lab::json;
    const struct {
        std::string raw, written;
    } names[] = {
        {"plain.png", "plain.png"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80.png", "caf\xC3\xA9 \xF0\x9F\x98\x80.png"},
        {"a\xFF.png", "a\\xFF.png"},
        {"\xC3", "\\xC3"},                        // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},               // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
        {"a\\x41", "a\\x5Cx41"},                  // a name that holds the escape's text
        {"a\\x41\xFF", "a\\x5Cx41\\xFF"},
        {"a\\\xFF", "a\\\\xFF"},
        {"a\\xg1 \\x4", "a\\xg1 \\x4"},           // no escape's text: as it is
    };
    for (const auto& n : names) {
        // Three properties are checked for each name: the exact written form, that it is valid
        // UTF-8, and that unescaping gives the first bytes back.
        const std::string w = js::escape_bytes(n.raw);
        EXPECT_EQ(w, n.written);
        EXPECT_TRUE(js::valid_utf8(w)) << w;
        EXPECT_EQ(js::unescape_bytes(w), n.raw) << w;
        // Through a whole file: nlohmann's own reader takes it, the lab's gives the bytes back.
        const std::string file = "[{\"picture\": " + js::write(js::Json(n.raw)) + "}]";
        // The writer is handed the raw bytes, so it must do the escaping itself, just as
        // parse_json must undo it without being asked.
        EXPECT_TRUE(nlohmann::json::accept(file)) << file;
        EXPECT_EQ(ok(rr::parse_json(file, "t.json")).rows.at(0).find("picture")->text, n.raw);
    }
    // Written before names were escaped: the raw bytes in the file.
    EXPECT_EQ(ok(rr::parse_json_lines("{\"picture\": \"a\xFF\xFE.png\"}\n", "j.jsonl")).rows.at(0).find("picture")->text,
              "a\xFF\xFE.png");

    // End to end: the sweep's files, its journal resumed, its merge and its
    // report's results, all with the folder's raw name.
    const labtest::TempDir dir;
    // The folder's name and the file's both hold bytes that are not UTF-8, so the whole path has
    // to survive, not just its last part.
    const std::filesystem::path pics = dir / "p\xE9\xFF";
    std::filesystem::create_directories(pics);
    labtest::write_rgb_png(pics / "x\xFF.png", labtest::random_picture(24, 20, 5));
    const std::string name = (pics / "x\xFF.png").string();
    // The resumed sweep and the report are built from these same arguments, so all the runs
    // describe the same work: one picture with one factor and one jpeg quality, hence 2 rows.
    const std::vector<std::string> sweep{"sweep", pics.string(), "--factors", "0", "--codec", "jpeg:50"};
    auto args = sweep;
    for (const char* o : {"--csv", "s.csv", "--json", "s.json", "--journal", "j.jsonl", "--rd-plot", "rd.svg"}) {
        // Entries that begin with a dash are options and stay as they are; the others are file
        // names and are placed in the temporary folder.
        args.push_back(o[0] == '-' ? o : (dir / o).string());
    }
    ASSERT_EQ(labtest::lab(args).status, 0);
    auto resumed = sweep;
    // The journal is complete by now, so resuming has nothing left to code. Its rows are counted
    // again below, and rows coded a second time and appended would raise the count above 2.
    resumed.insert(resumed.end(), {"--journal", (dir / "j.jsonl").string(), "--resume"});
    const auto again = labtest::lab(resumed);
    ASSERT_EQ(again.status, 0) << again.err;
    const auto merged = labtest::lab({"merge", (dir / "j.jsonl").string(), "--json", (dir / "m.json").string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    auto report = sweep;
    report[0] = "report";
    report.insert(report.end(), {"--out", (dir / "r").string()});
    const auto reported = labtest::lab(report);
    ASSERT_EQ(reported.status, 0) << reported.err;
    // Sweep, journal, merge and report each contribute a file. The journal is read after the
    // resume, so this also covers what resuming did to it.
    for (const char* f : {"s.json", "s.csv", "j.jsonl", "m.json", "r/results.json"}) {
        const std::string text = labtest::slurp(dir / f);
        if (!std::string_view(f).ends_with(".csv")) {
            EXPECT_TRUE(js::valid_utf8(text)) << f;
            // JSON escapes the backslash of \xFF once more, so the file itself holds two
            // backslashes; the C++ literal needs four to say so.
            EXPECT_NE(text.find("x\\\\xFF.png"), std::string::npos) << f;
        }
        const auto res = ok(rr::read_file((dir / f).string()));
        ASSERT_EQ(res.rows.size(), 2u) << f;
        for (const auto& row : res.rows)
            EXPECT_EQ(row.find("picture")->text, name) << f;
    }
    // The page and the plot are not read back: they only have to be valid UTF-8 although the name
    // is not.
    for (const char* markup : {"r/index.html", "rd.svg"})
        EXPECT_TRUE(js::valid_utf8(labtest::slurp(dir / markup))) << markup;
}

// Short of a fuzzer: random cuts and byte changes of valid files never crash
// the reader (the sanitizer builds run this) and an error always names a line
// of the file.
TEST(ResultsRead, DamagedFilesNeverCrashIt)
{
    // One seed for each format, with quotes, escapes and nesting so that an edit is likely to hit
    // something the parsers treat specially.
    const std::string seeds[] = {
        "picture,psnr,note\na.png,30.5,\"x,\"\"y\"\"\"\nb.png,,z\n",
        "{\"lab\": {\"v\": [1, {\"k\": \"\\u00e9\"}]}, \"rows\": [{\"a\": 1, \"b\": \"x\\n\"}, {\"a\": -2.5e3, \"b\": null}]}",
        "{\"journal\": 1, \"args\": {}}\n{\"a\": true, \"b\": \"\\ud83d\\ude00\"}\n{\"a\": false, \"b\": \"\"}\n",
    };
    // A fixed seed makes the sequence the same in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Mostly characters that mean something to the formats, plus a zero byte and one that is not
    // valid UTF-8. The length is taken with sizeof less the closing zero, because strlen would
    // stop at the zero byte inside.
    const char noise[] = "{}[]\",:\\\n\r 0-.eu\x00\xff";
    for (int round = 0; round < 20000; ++round) {
        std::string t = seeds[static_cast<std::size_t>(round) % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // One to four edits. The loop ends early once the text is empty, because the position is
        // taken modulo its size and would divide by zero.
        for (int k = 0; k < edits && !t.empty(); ++k) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 3) {
            case 0: t[at] = noise[rng() % (sizeof noise - 1)]; break;
            // Removes 1 to 8 bytes; erase stops at the end of the string when fewer are left.
            case 1: t.erase(at, 1 + rng() % 8); break;
            default: t.insert(at, 1, noise[rng() % (sizeof noise - 1)]);
            }
        }
        const std::size_t lines = 1 + static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
        // Each damaged text goes to all three parsers, whichever format it began as, so they also
        // meet input of quite another kind. A text that still parses is fine: no result is
        // expected, only that the parser returns.
        for (const rr::Read& r : {rr::parse_csv(t, "f"), rr::parse_json(t, "f"), rr::parse_json_lines(t, "f")}) {
            if (const auto* e = std::get_if<rr::Error>(&r)) {
                EXPECT_LE(e->line, lines) << e->message();
            }
        }
    }
}

} // namespace
