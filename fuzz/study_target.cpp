// Fuzz target for the study server's request handler (lab/study/service.hpp),
// on a small study file of its own (in /dev/shm when there is one, so that
// each synced commit costs little). The input is one request: its first line
// "METHOD PATH", the rest its body; "$T" in it stands for a joined observer's
// token and "$A" for that observer's batch, so that inputs reach past the
// token check. Beyond not crashing:
//   - the status is one the service documents, never 500 (a failed study
//     file) nor 503 (a full disk, which this one is not);
//   - every response but a picture's and the page's assets is JSON, an error
//     one saying what with an "error" string;
//   - the study file gains an answer only on a 200 that stored one, and then
//     exactly one; any other request leaves the answers as they were.
#include "study_target.hpp"

#include "harness.hpp"

#include "lab/study/db.hpp"
#include "lab/study/schema.hpp"
#include "lab/study/service.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace fuzz {
namespace {

namespace st = tarvelon::lab::study;
namespace fs = std::filesystem;
using nlohmann::json;

// A study of one source, two test images, a trap and one batch of four
// questions: enough for every route. Its pictures need not be PNGs: the
// service sends what the file holds.
std::string make_study()
{
    const fs::path dir = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path file = dir / ("tarvelon-fuzz-study-" + std::to_string(::getpid()) + ".db");
    for (const char* end : {"", "-wal", "-shm"})
        fs::remove(file.string() + end);
    st::Db db(file.string(), st::Db::Mode::create);
    st::create_schema(db);
    db.exec(R"sql(
INSERT INTO setting VALUES ('title', 'fuzz'), ('answers_per_question', '1000000');
INSERT INTO source VALUES (1, 'a.png', 32, 32, 0, 0);
INSERT INTO image VALUES (1, 1, 'source', 'source', 'source', NULL, '{}'), (2, 1, 'trap', 'jpeg', 'jpeg q2', NULL, '{}'),
  (3, 1, 'test', 'jpeg', 'jpeg q50', 1.5, '{"psnr": 30}'), (4, 1, 'test', 'webp', 'webp q50', 1.4, '{"psnr": 31}');
INSERT INTO picture (image_id, view, width, height, png, checksum)
  SELECT id, v.view, 32, 32, x'89504e47', '0' FROM image, (SELECT 'plain' AS view UNION SELECT 'boosted') v;
INSERT INTO question VALUES (1, 'same_codec', 'plain', 1, 3, 4), (2, 'bias', 'plain', 1, 3, 3),
  (3, 'trap', 'plain', 1, 1, 2), (4, 'cross_codec', 'plain', 1, 4, 3);
INSERT INTO batch VALUES (1, 'plain');
INSERT INTO batch_question VALUES (1, 0, 1), (1, 1, 2), (1, 2, 3), (1, 3, 4);
)sql");
    return file.string();
}

struct Study {
    std::string file = make_study();
    std::chrono::steady_clock::time_point now{};
    // A clock that moves 50 ms a request: the rate limit both refuses and
    // lets through, the same way on every run of the same inputs.
    st::Service service{file, st::Rate{20, 10}, [this] { return now += std::chrono::milliseconds(50); }};
    std::unique_ptr<st::Db> reader = std::make_unique<st::Db>(file, st::Db::Mode::read);
    std::string token;
    std::int64_t assignment = 0;

    Study()
    {
        token = json::parse(service.handle({"POST", "/api/join", "{}", "fuzz"}).body)["token"];
        assignment = json::parse(service.handle({"POST", "/api/batch", json{{"token", token}}.dump(), ""}).body)["assignment"];
    }
    ~Study()
    {
        reader.reset();
        for (const char* end : {"", "-wal", "-shm"})
            fs::remove(file + end);
    }
    std::int64_t answers()
    {
        auto s = reader->prepare("SELECT count(*) FROM answer");
        s.step();
        return s.integer(0);
    }
};

void replace_all(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

} // namespace

int study_one_input(const std::uint8_t* data, std::size_t size)
{
    static Study study;
    std::string text(reinterpret_cast<const char*>(data), size);
    replace_all(text, "$T", study.token);
    replace_all(text, "$A", std::to_string(study.assignment));
    const std::size_t line = text.find('\n');
    const std::string head = text.substr(0, line);
    const std::size_t space = head.find(' ');
    st::Request r;
    r.method = head.substr(0, space);
    r.path = space == std::string::npos ? "/" : head.substr(space + 1);
    r.body = line == std::string::npos ? "" : text.substr(line + 1);
    r.remote = "fuzz";

    const std::int64_t before = study.answers();
    const st::Response res = study.service.handle(r);
    const std::int64_t after = study.answers();

    static const std::set<int> documented{200, 400, 401, 403, 404, 405, 409, 413, 429};
    if (!documented.count(res.status))
        broken("a status the service does not document", std::to_string(res.status).c_str());
    bool stored = false;
    if (res.type == "application/json") {
        const json j = json::parse(res.body, nullptr, false);
        if (!j.is_object())
            broken("a JSON response that is not an object", res.body.c_str());
        if (res.status != 200 && !(j.contains("error") && j["error"].is_string()))
            broken("a refusal without its error", res.body.c_str());
        stored = res.status == 200 && r.path == "/api/answer" && j.value("replayed", true) == false;
    }
    if (after != before + (stored ? 1 : 0))
        broken("the answers changed other than by the one stored", (std::to_string(before) + " -> " + std::to_string(after)).c_str());
    return 0;
}

} // namespace fuzz
