// What the study's server answers, request by request, on a study made from
// a real report: the observer's round, answers stored once, and hostile
// requests refused with nothing changed. In process, with a clock of its own
// for the rate limit.
#include "lab/study/create.hpp"
#include "lab/study/service.hpp"
#include "lab/study/tally.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <tuple>

namespace st = tarvelon::lab::study;
namespace fs = std::filesystem;
using nlohmann::json;

// Outside an anonymous namespace: the tests derive from it, and a unity build
// puts them in one file.
class StudyService : public ::testing::Test {
protected:
    // Runs once for the suite: the report and the study built from it go into made.db, which the
    // tests copy and leave as it was. A failed ASSERT returns from here before made.db exists.
    static void SetUpTestSuite()
    {
        dir_ = new fs::path(fs::temp_directory_path() / ("tarvelon-study-" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        const auto r = labtest::lab({"report", TARVELON_SAMPLE, "--factors", "2", "--codec", "jpeg:30,60,90", "--codec", "webp:40,70",
                            "--out", (*dir_ / "report").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        st::CreateOptions o;
        o.from = (*dir_ / "report").string();
        // Holds angle brackets, an ampersand and double quotes, so the page test can look for the
        // escaped form of each.
        o.title = "<script>alert(1)</script> & \"co\"";
        o.crop_width = 96, o.crop_height = 64;
        o.answers_per_question = 2;
        // Of 6 places 1 goes to bias and 1 to a trap, so a batch has at most 4 comparisons.
        o.plan.batch_size = 6, o.plan.bias_per_batch = 1, o.plan.traps_per_batch = 1;
        st::create_study((*dir_ / "made.db").string(), o, st::report_inputs(o.from));
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override
    {
        // Each test on a fresh copy of the study.
        file_ = (*dir_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".db")).string();
        // copy_file throws if the target exists, so a copy left from before has to go first. The
        // test's own name in the path keeps tests from sharing a file.
        fs::remove(file_);
        fs::copy_file(*dir_ / "made.db", file_);
        // The rate of 1e9 keeps the limiter out of the way of tests that are not about it. The
        // clock reads now_ through this, so time stands still until a test moves it.
        service_ = std::make_unique<st::Service>(file_, st::Rate{1e9, 1e9}, [this] { return now_; });
    }

    st::Response post(const std::string& path, const json& body) { return service_->handle({"POST", path, body.dump(), "127.0.0.1"}); }
    // Expects status 200 and hands back the parsed body. EXPECT rather than ASSERT, since a
    // failing ASSERT returns without a value and so fits void functions alone.
    json ok(const std::string& path, const json& body)
    {
        const auto r = post(path, body);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return json::parse(r.body);
    }
    std::string join() { return ok("/api/join", json::object())["token"]; }
    // The position is taken from the batch itself rather than assumed equal to i. The request id
    // is what marks a repeat: the same id with the same answer is a replay, with another answer a
    // conflict.
    json answer(const std::string& token, const json& batch, std::size_t i, const std::string& choice, const std::string& id)
    {
        return {{"token", token}, {"assignment", batch["assignment"]}, {"position", batch["questions"][i]["position"]},
                {"choice", choice}, {"request_id", id}, {"ms", 1200}, {"screen_width", 1920},
                {"screen_height", 1080}, {"pixel_ratio", 1}};
    }
    // What a request could change: observers, batches handed out, answers.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> counts()
    {
        // Opened afresh on each call and separate from the service, so it counts what has reached
        // the file.
        st::Db db(file_, st::Db::Mode::read);
        auto one = [&](const char* sql) {
            auto s = db.prepare(sql);
            s.step();
            return s.integer(0);
        };
        return {one("SELECT count(*) FROM participant"), one("SELECT count(*) FROM assignment"),
                one("SELECT count(*) FROM answer")};
    }

    static fs::path* dir_;
    std::string file_;
    std::chrono::steady_clock::time_point now_{};
    std::unique_ptr<st::Service> service_;
};

fs::path* StudyService::dir_ = nullptr;

TEST_F(StudyService, AnObserverAnswersABatchAndResumesIt)
{
    const std::string token = join();
    const json batch = ok("/api/batch", {{"token", token}});
    ASSERT_GE(batch["questions"].size(), 3u);
    // Coming back with the token gives the same batch, answered so far.
    ok("/api/answer", answer(token, batch, 0, "left", "first-answer"));
    const json again = ok("/api/batch", {{"token", token}});
    EXPECT_EQ(again["assignment"], batch["assignment"]);
    EXPECT_EQ(again["questions"][0]["answer"], "left");
    EXPECT_TRUE(again["questions"][1]["answer"].is_null());
    // Its pictures are the study's PNGs, served by id.
    for (const char* side : {"pivot", "left", "right"}) {
        const auto r = service_->handle({"GET", "/picture/" + std::to_string(batch["questions"][1][side].get<int>()), "", ""});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.type, "image/png");
        // A PNG starts with the byte 0x89 followed by these three letters, hence the offset of 1.
        EXPECT_EQ(r.body.substr(1, 3), "PNG");
    }
    const std::vector<std::string> choices{"right", "not_sure", "left", "right", "left", "left"};
    json last;
    // Starts at 1 because question 0 is already stored, and a second answer to it under a new id
    // would be refused with 409.
    for (std::size_t i = 1; i < batch["questions"].size(); ++i)
        last = ok("/api/answer", answer(token, batch, i, choices[i % choices.size()], "answer-" + std::to_string(i)));
    EXPECT_TRUE(last["batch_done"].get<bool>());
    // Then a batch it has not had.
    EXPECT_NE(ok("/api/batch", {{"token", token}})["assignment"], batch["assignment"]);
    const auto [people, batches, answers] = counts();
    EXPECT_EQ(people, 1);
    // The batch asked for twice counts once; the second is the new one handed out just above.
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(answers, static_cast<std::int64_t>(batch["questions"].size()));
}

TEST_F(StudyService, HostileRequestsAreRefusedAndChangeNothing)
{
    // theirs is a known token without this batch, which gives 403, whereas 32 times the letter a
    // has the form of a token but belongs to no observer, which gives 401.
    const std::string mine = join(), theirs = join();
    const json batch = ok("/api/batch", {{"token", mine}});
    ok("/api/answer", answer(mine, batch, 0, "left", "stored-once"));
    // A second observer with a finished batch, for "answered twice".
    const std::string done_token = join();
    const json done = ok("/api/batch", {{"token", done_token}});
    for (std::size_t i = 0; i < done["questions"].size(); ++i)
        ok("/api/answer", answer(done_token, done, i, "right", "done-answer-" + std::to_string(i)));

    json wrong_utf8 = answer(mine, batch, 1, "left", "bad-bytes-1");
    std::string not_utf8 = wrong_utf8.dump();
    // The bytes are put in after dump(), which throws on a string that is not UTF-8. Four bytes
    // replace four and the quotes around them stay, so the encoding is the one thing wrong.
    not_utf8.replace(not_utf8.find("left"), 4, "l\xff\xfe" "t");
    // Position 1 of this batch is still unanswered, so a case that uses it is refused for the
    // fault it names. The oversized body is also no JSON; 413 rather than 400 shows that the size
    // is judged first.
    struct Case {
        const char* what;
        st::Request request;
        int status;
    } cases[] = {
        {"an oversized body", {"POST", "/api/answer", std::string(st::max_body + 1, ' '), ""}, 413},
        {"a path in a picture id", {"GET", "/picture/../../etc/passwd", "", ""}, 404},
        {"a path after a picture id", {"GET", "/picture/1/../2", "", ""}, 404},
        {"a picture id that is no picture", {"GET", "/picture/999999", "", ""}, 404},
        {"a picture id past any number", {"GET", "/picture/99999999999999999999", "", ""}, 404},
        {"another observer's token", {"POST", "/api/answer", answer(theirs, batch, 1, "left", "not-theirs").dump(), ""}, 403},
        {"an unknown token", {"POST", "/api/answer", answer(std::string(32, 'a'), batch, 1, "left", "unknown-1").dump(), ""}, 401},
        {"a token of another form", {"POST", "/api/batch", json{{"token", "'; DROP TABLE answer; --"}}.dump(), ""}, 400},
        {"a request id used for another answer", {"POST", "/api/answer", answer(mine, batch, 1, "left", "stored-once").dump(), ""}, 409},
        {"a question answered twice", {"POST", "/api/answer", answer(mine, batch, 0, "right", "second-try").dump(), ""}, 409},
        {"a batch answered twice", {"POST", "/api/answer", answer(done_token, done, 0, "left", "done-answer-again").dump(), ""}, 409},
        {"a position outside the batch", {"POST", "/api/answer", [&] { auto a = answer(mine, batch, 1, "left", "outside-1"); a["position"] = 500; return a.dump(); }(), ""}, 400},
        {"a choice that is none", {"POST", "/api/answer", answer(mine, batch, 1, "middle", "choice-1").dump(), ""}, 400},
        {"bytes that are not UTF-8", {"POST", "/api/answer", not_utf8, ""}, 400},
        {"malformed JSON", {"POST", "/api/answer", "{\"token\": ", ""}, 400},
        {"JSON that is not an object", {"POST", "/api/answer", "[1, 2]", ""}, 400},
        {"an admin action: close", {"POST", "/api/close", json{{"token", mine}}.dump(), ""}, 404},
        {"an admin action: export", {"GET", "/api/export", "", ""}, 404},
        {"an admin action: a delete", {"DELETE", "/api/answer", answer(mine, batch, 0, "left", "stored-once").dump(), ""}, 405},
        {"the study file by name", {"GET", "/made.db", "", ""}, 404},
    };
    // Counts are taken anew around each request, so a change is pinned on the case that made it.
    for (const auto& c : cases) {
        const auto before = counts();
        const st::Response r = service_->handle(c.request);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(counts(), before) << c.what;
        EXPECT_TRUE(json::parse(r.body).contains("error")) << c.what;
    }
    // The replay of a stored answer is acknowledged again, and stored once.
    const auto before = counts();
    // Same id, position and choice as the stored answer, as a client would send after losing the
    // reply.
    const json replay = ok("/api/answer", answer(mine, batch, 0, "left", "stored-once"));
    EXPECT_TRUE(replay["replayed"].get<bool>());
    EXPECT_EQ(counts(), before);
}

TEST_F(StudyService, EachResponseHasItsPolicyAndTheTitleIsEscaped)
{
    const auto page = service_->handle({"GET", "/", "", ""});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;co&quot;"), std::string::npos);
    // Despite its name it returns all headers of a response as a map; an absent policy reads as an
    // empty string and fails the search below.
    const auto csp = [](const st::Response& r) {
        std::map<std::string, std::string> h;
        for (const auto& [k, v] : st::Service::headers(r))
            h[k] = v;
        return h;
    };
    const auto picture = service_->handle({"GET", "/picture/1", "", ""});
    const auto answer = post("/api/answer", json::object());
    for (const auto* r : {&page, &picture, &answer})
        EXPECT_NE(csp(*r)["Content-Security-Policy"].find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(csp(page)["Cache-Control"], "no-store");
    EXPECT_EQ(csp(answer)["Cache-Control"], "no-store");
    EXPECT_NE(csp(picture)["Cache-Control"], "no-store");
}

TEST_F(StudyService, EachTokenIsHeldToItsRate)
{
    service_ = std::make_unique<st::Service>(file_, st::Rate{5, 2}, [this] { return now_; });
    const std::string token = join();
    int refused = 0;
    // now_ does not move in this loop, so nothing refills: 5 of 8 pass and 3 are refused. Joining
    // took nothing from the token's bucket.
    for (int i = 0; i < 8; ++i)
        refused += post("/api/batch", {{"token", token}}).status == 429;
    EXPECT_EQ(refused, 3); // a burst of 5
    now_ += std::chrono::seconds(1);
    // One second adds 2, so two pass and the third is refused; the 3 refusals before cost nothing,
    // or these would fail too.
    EXPECT_EQ(post("/api/batch", {{"token", token}}).status, 200);
    EXPECT_EQ(post("/api/batch", {{"token", token}}).status, 200);
    EXPECT_EQ(post("/api/batch", {{"token", token}}).status, 429); // 2 a second
    // Another token has a bucket of its own.
    EXPECT_EQ(post("/api/batch", {{"token", join()}}).status, 200);
}

TEST_F(StudyService, StatusScoresBatchesByTheirCatchQuestions)
{
    // One observer answers every trap right, the other every trap wrong.
    auto round = [&](bool right) -> int {
        const std::string token = join();
        const json batch = ok("/api/batch", {{"token", token}});
        st::Db db(file_, st::Db::Mode::read);
        for (std::size_t i = 0; i < batch["questions"].size(); ++i) {
            const auto& q = batch["questions"][i];
            auto s = db.prepare("SELECT i.role FROM picture p JOIN image i ON i.id = p.image_id WHERE p.id = ?");
            s.bind(1, q["left"].get<std::int64_t>());
            s.step();
            const bool trap_left = s.text(0) == "trap";
            // The right answer to a trap question is the trap's side. With right true and the trap
            // on the left, true == true gives left; with right false it gives right, the source.
            // On a comparison the left picture is no trap, so the choice just stays the same
            // through the round.
            const std::string choice = (trap_left == right) ? "left" : "right";
            ok("/api/answer", answer(token, batch, i, q["left"] == q["right"] ? "not_sure" : choice,
                                     token.substr(0, 8) + "-" + std::to_string(i)));
        }
        return static_cast<int>(batch["questions"].size());
    };
    const int right = round(true);
    round(false);
    st::Db db(file_, st::Db::Mode::read);
    // With one trap in a batch, its share of right traps is 1 or 0, and a cutoff of 0.7 lies
    // between them.
    const st::Status s = st::tally(db, 0.7);
    EXPECT_EQ(s.finished, 2);
    EXPECT_EQ(s.kept, 1);
    EXPECT_EQ(s.rejected_by_trap, 1);
    EXPECT_EQ(s.observers, 2);
    std::int64_t per_question = 0;
    for (const auto& q : s.per_question)
        per_question += q.left + q.right + q.not_sure;
    EXPECT_EQ(per_question, s.answers);
    // The export has a line an answer, and says which batches were kept.
    const std::string csv = st::export_csv(db, 0.7);
    const auto lines = labtest::read_csv(csv);
    ASSERT_EQ(static_cast<std::int64_t>(lines.size()), s.answers);
    int kept = 0;
    for (const auto& l : lines)
        kept += l.at("kept") == "1";
    // The first round's batch was kept, so its answers, as many as the questions round returned,
    // are the ones marked 1; the second round's must not be.
    EXPECT_EQ(kept, right);
}
