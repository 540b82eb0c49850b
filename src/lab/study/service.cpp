/*
 * Answers the study's requests from one SQLite connection: an observer joins and gets a token,
 * asks for a batch with it, and sends one answer per position until the batch is finished.
 * Service::handle routes a request and turns exceptions into refusals. The handlers check a
 * request's shape first, then its rate, and then hold mutex_ through their work on the study file,
 * committing before they acknowledge. The rate buckets have a mutex of their own, released before
 * mutex_ is taken, so the two are not held together. With learn called, batches come from the
 * active design instead of the stored plan.
 */
#include "lab/study/service.hpp"

#include "lab/analysis/markup.hpp"
#include "lab/json/json.hpp"
#include "lab/study/active_batches.hpp"
#include "lab/study/page_assets.hpp"
#include "lab/study/schema.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tarvelon::lab::study {

namespace {

using nlohmann::json;
namespace lab_json = tarvelon::lab::json;

// A JSON object body, or nothing (malformed, not UTF-8, not an object).
std::optional<json> object_of(const std::string& body)
{
    // The size is tested first, so the UTF-8 check and the parser work on at most max_body bytes.
    if (body.size() > max_body || !lab_json::valid_utf8(body))
        return std::nullopt;
    // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

// Matches what new_token makes, 32 lowercase hex digits; a change to one needs the other changed
// too.
bool is_token(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The sender picks this id and repeats it when it sends an answer again, so only its length and
// alphabet are checked here.
bool is_request_id(const std::string& s)
{
    return s.size() >= 8 && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
           });
}

// A missing key and a value of another type both give nothing, so callers need one test for the
// two.
std::optional<std::string> string_at(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Both bounds are inclusive, and 3.0 is refused because the parser holds it as a float. An
// unsigned value above the signed range turns negative in the conversion, as 18446744073709551615
// becomes -1, and so falls below the callers' lower bounds of 0 and 1.
std::optional<std::int64_t> integer_at(const json& j, const char* key, std::int64_t lo, std::int64_t hi)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Whole numbers pass too, so a pixel ratio of 2 is as good as 2.0. The negated comparison also
// refuses a NaN, which v < lo || v > hi would let through.
std::optional<double> number_at(const json& j, const char* key, double lo, double hi)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return std::nullopt;
    const auto v = it->get<double>();
    if (!(v >= lo && v <= hi))
        return std::nullopt;
    return v;
}

// Joins four draws of eight hex digits into 32 characters. The zero padding keeps the length
// fixed: a draw of 0x1f gives 0000001f, where 1f alone would make a token that is_token refuses.
std::string new_token()
{
    std::random_device device;
    std::string out;
    char hex[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(device()));
        out += hex;
    }
    return out;
}

Response ok(const json& j)
{
    return {200, "application/json", j.dump(), false};
}

// The message an observer sees when the study's disk has no room.
constexpr const char* disk_full =
    "the study's disk is full, so this answer was not stored: please tell the person running the study";
constexpr const char* disk_failed =
    "the study's file cannot be written, so this answer was not stored: please tell the person running the study";

} // namespace

// The JSON library quotes and escapes the message, so any UTF-8 text may be passed.
Response refusal(int status, const std::string& what)
{
    return {status, "application/json", json{{"error", what}}.dump(), false};
}

Service::Service(const std::string& path, Rate rate, Clock clock)
    : path_(path), db_(path, Db::Mode::write), rate_(rate), clock_(std::move(clock))
{
    // Comes before the first query, so a file of another layout is reported as such and not as a
    // missing table.
    check_schema(db_, path);
    // Settings without a row keep their defaults: an empty title and one answer wanted. They are
    // read once, so a later change in the file is not seen by a running service.
    auto s = db_.prepare("SELECT key, value FROM setting");
    while (s.step()) {
        if (s.text(0) == "title")
            title_ = s.text(1);
        else if (s.text(0) == "answers_per_question")
            answers_wanted_ = std::max<std::int64_t>(1, std::stoll(s.text(1)));
    }
}

// Defined here because the header only declares ActiveBatches, and unique_ptr needs the complete
// type to delete it.
Service::~Service() = default;

void Service::learn(const ActiveOptions& options)
{
    // batch and answer read active_ under this same mutex, so a request sees either the old
    // chooser or the new one.
    std::lock_guard lock(mutex_);
    active_ = std::make_unique<ActiveBatches>(path_, db_, options);
}

// Static, so that the HTTP layer can put the same headers on refusals it makes without calling
// handle.
std::vector<std::pair<std::string, std::string>> Service::headers(const Response& r)
{
    // The policy starts from nothing and opens scripts, styles, images and requests to this server
    // alone. Inline scripts and styles stay blocked, which is why the page's are served at paths
    // of their own.
    std::vector<std::pair<std::string, std::string>> h{
        {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"Cache-Control", r.cacheable ? "private, max-age=86400, immutable" : "no-store"},
    };
    return h;
}

// Spends one token from the key's bucket, or returns false when less than one is left. With the
// default rate, 60 requests at one instant pass and the 61st is refused; an emptied bucket is full
// again after 2 seconds.
bool Service::allowed(const std::string& key)
{
    std::lock_guard lock(bucket_mutex_);
    const auto t = clock_();
    // A bounded table: past its size the idlest half goes (a full bucket is
    // what a forgotten key would come back with anyway).
    if (buckets_.size() >= 100000 && !buckets_.count(key)) {
        // The time comes first in the pair, so the pairs order by last use.
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> ages;
        for (const auto& [k, b] : buckets_)
            ages.push_back({b.at, k});
        // A partial sort is enough, since the older half only has to stand in front, in no order.
        // At 100000 keys the 50000 idlest are erased.
        std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(ages.size() / 2), ages.end());
        for (std::size_t i = 0; i < ages.size() / 2; ++i)
            buckets_.erase(ages[i].second);
    }
    // A new key starts with a full bucket; for a known key try_emplace changes nothing, and the
    // refill below applies.
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{rate_.burst, t});
    Bucket& b = it->second;
    if (!fresh) {
        const double seconds = std::chrono::duration<double>(t - b.at).count();
        // At 30 a second, 0.1 seconds add 3 tokens. The inner bound keeps a clock that steps back
        // from taking tokens away, the outer one keeps a long pause from saving up more than
        // burst.
        b.tokens = std::min(rate_.burst, b.tokens + std::max(0.0, seconds) * rate_.per_second);
        b.at = t;
    }
    // A refused request costs no token, and its refill is already stored, so fractions add up over
    // repeated tries.
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

Response Service::handle(const Request& r)
{
    try {
        // Repeated here for callers that do not come through the HTTP server.
        if (r.body.size() > max_body)
            return refusal(413, "the request is larger than " + std::to_string(max_body) + " bytes");
        if (r.method == "GET") {
            if (r.path == "/")
                return page();
            if (r.path == "/study.js")
                return {200, "text/javascript; charset=utf-8", std::string(assets::js), false};
            if (r.path == "/study.css")
                return {200, "text/css; charset=utf-8", std::string(assets::css), false};
            // The prefix is 9 characters long, so /picture/42 passes on 42.
            if (r.path.starts_with("/picture/"))
                return picture(r.path.substr(9));
            return refusal(404, "no such page");
        }
        if (r.method == "POST") {
            if (r.path == "/api/join")
                return join(r);
            if (r.path == "/api/batch")
                return batch(r.body);
            if (r.path == "/api/answer")
                return answer(r.body);
            return refusal(404, "no such action");
        }
        return refusal(405, "only GET and POST");
    } catch (const DbError& e) {
        // Failures of the disk answer 503 with a text the observer can act on; other database
        // errors answer 500. The exception's own text, which can name the file's path, is not
        // sent.
        if (e.full())
            return refusal(503, disk_full);
        if (e.io())
            return refusal(503, disk_failed);
        return refusal(500, "the study file failed: please tell the person running the study");
    } catch (const std::exception&) {
        // Not reached by any request the tests and the fuzzer know; a
        // request is still answered, and the study goes on.
        return refusal(500, "the server failed on this request: please tell the person running the study");
    }
}

// Needs no lock: title_ is set in the constructor and not changed afterwards.
Response Service::page() const
{
    std::string html(assets::html);
    const std::string slot = "{{title}}";
    for (std::size_t at; (at = html.find(slot)) != std::string::npos;)
        html.replace(at, slot.size(), escape_markup(title_));
    return {200, "text/html; charset=utf-8", html, false};
}

Response Service::picture(const std::string& id)
{
    // An id is digits and nothing else: no path from a request reaches a file.
    if (id.empty() || id.size() > 12 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refusal(404, "no such picture");
    // Taken after the id's check, so a malformed id does not wait for the database. Twelve digits
    // at most also keep stoll below from overflowing.
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT png FROM picture WHERE id = ?");
    s.bind(1, static_cast<std::int64_t>(std::stoll(id)));
    if (!s.step())
        return refusal(404, "no such picture");
    const auto bytes = s.blob(0);
    // The bytes are copied into the response while the statement and the lock are still held. The
    // true marks it cacheable, so headers lets a browser keep it for a day.
    return {200, "image/png", std::string(bytes.begin(), bytes.end()), true};
}

Response Service::join(const Request& r)
{
    // There is no token yet, so the address is the key. The prefix, with its space, keeps these
    // keys apart from tokens, which are hex digits only.
    if (!allowed("join " + r.remote))
        return refusal(429, "too many requests: wait a moment");
    // An empty body counts as an empty object, and the members of a given one are not read.
    if (!object_of(r.body.empty() ? "{}" : r.body))
        return refusal(400, "the request is not a JSON object");
    std::lock_guard lock(mutex_);
    const std::string token = new_token();
    Transaction t(db_);
    auto s = db_.prepare("INSERT INTO participant (token, created) VALUES (?, ?)");
    s.bind(1, token).bind(2, utc_now());
    s.step();
    // Committed before the token is sent, so an observer does not hold a token that the file
    // lacks.
    t.commit();
    return ok(json{{"token", token}});
}

// The caller must hold mutex_ already; it is not recursive, so locking it here again would be an
// error.
std::string Service::batch_json(std::int64_t participant, std::int64_t assignment)
{
    (void)participant;
    // The ids sent are those of pictures, not images, all in the batch's view. The inner joins
    // drop a question that lacks one of its three pictures in that view, while the LEFT JOIN keeps
    // questions not answered yet.
    auto s = db_.prepare(R"sql(
SELECT bq.position, b.view, pv.id, pl.id, pr.id, a.choice, pv.width, pv.height
FROM assignment x
JOIN batch b ON b.id = x.batch_id
JOIN batch_question bq ON bq.batch_id = b.id
JOIN question q ON q.id = bq.question_id
JOIN image src ON src.source_id = q.source_id AND src.role = 'source'
JOIN picture pv ON pv.image_id = src.id AND pv.view = b.view
JOIN picture pl ON pl.image_id = q.left_id AND pl.view = b.view
JOIN picture pr ON pr.image_id = q.right_id AND pr.view = b.view
LEFT JOIN answer a ON a.assignment_id = x.id AND a.position = bq.position
WHERE x.id = ?
ORDER BY bq.position)sql");
    s.bind(1, assignment);
    json questions = json::array();
    std::string view;
    while (s.step()) {
        view = s.text(1);
        // Answers already stored go along, null where there is none, so the page can go on at the
        // first open question.
        questions.push_back({{"position", s.integer(0)},
                             {"pivot", s.integer(2)},
                             {"left", s.integer(3)},
                             {"right", s.integer(4)},
                             {"answer", s.is_null(5) ? json(nullptr) : json(s.text(5))},
                             {"width", s.integer(6)},
                             {"height", s.integer(7)}});
    }
    return json{{"assignment", assignment}, {"view", view}, {"questions", questions}}.dump();
}

Response Service::batch(const std::string& body)
{
    const auto j = object_of(body);
    if (!j)
        return refusal(400, "the request is not a JSON object");
    const auto token = string_at(*j, "token");
    if (!token || !is_token(*token))
        return refusal(400, "no token");
    if (!allowed(*token))
        return refusal(429, "too many requests: wait a moment");
    // Held to the end, so two requests with one token cannot both find no open batch and start one
    // each.
    std::lock_guard lock(mutex_);
    auto who = db_.prepare("SELECT id FROM participant WHERE token = ?");
    who.bind(1, *token);
    if (!who.step())
        return refusal(401, "unknown token");
    const std::int64_t participant = who.integer(0);
    // The batch under way, so that a tab closed and opened again goes on.
    auto open = db_.prepare("SELECT id FROM assignment WHERE participant_id = ? AND finished IS NULL");
    open.bind(1, participant);
    if (open.step())
        return {200, "application/json", batch_json(participant, open.integer(0)), false};
    // Opened before the choice, so that choosing a batch and recording who has it fall in one
    // transaction.
    Transaction t(db_);
    std::optional<std::int64_t> batch_id;
    if (active_) {
        batch_id = active_->make_batch(db_, participant);
    } else {
        // Else the batch this observer has not had that has the fewest
        // observers, while any has fewer than the answers wanted.
        auto next = db_.prepare(R"sql(
SELECT b.id FROM batch b
WHERE NOT EXISTS (SELECT 1 FROM assignment a WHERE a.batch_id = b.id AND a.participant_id = ?)
  AND (SELECT count(*) FROM assignment a WHERE a.batch_id = b.id) < ?
ORDER BY (SELECT count(*) FROM assignment a WHERE a.batch_id = b.id), b.id
LIMIT 1)sql");
        // Assignments count from their start, finished or not. With 2 answers wanted and batches
        // at 2, 1 and 0 observers, the third is chosen; at 2, 2 and 2 the observer is told it is
        // done.
        next.bind(1, participant).bind(2, answers_wanted_);
        if (next.step())
            batch_id = next.integer(0);
    }
    if (!batch_id)
        return ok(json{{"done", true}});
    auto add = db_.prepare("INSERT INTO assignment (batch_id, participant_id, started) VALUES (?, ?, ?)");
    add.bind(1, *batch_id).bind(2, participant).bind(3, utc_now());
    add.step();
    // Read right after the insert, since a later one would change it.
    const std::int64_t assignment = db_.last_id();
    t.commit();
    return {200, "application/json", batch_json(participant, assignment), false};
}

Response Service::answer(const std::string& body)
{
    const auto j = object_of(body);
    if (!j)
        return refusal(400, "the request is not a JSON object");
    const auto token = string_at(*j, "token");
    if (!token || !is_token(*token))
        return refusal(400, "no token");
    const auto request_id = string_at(*j, "request_id");
    // Up to 2^53 a double, and so a browser's number, holds integers exactly.
    const auto assignment = integer_at(*j, "assignment", 1, std::int64_t{1} << 53);
    const auto position = integer_at(*j, "position", 0, 100000);
    const auto choice = string_at(*j, "choice");
    // At most a day, 86400000 milliseconds.
    const auto ms = integer_at(*j, "ms", 0, 24LL * 3600 * 1000);
    const auto sw = integer_at(*j, "screen_width", 1, 100000);
    const auto sh = integer_at(*j, "screen_height", 1, 100000);
    const auto ratio = number_at(*j, "pixel_ratio", 0.01, 100);
    // The choices are those the answer table's CHECK allows, so a wrong one gets a 400 here and
    // not a database error.
    if (!request_id || !is_request_id(*request_id) || !assignment || !position || !choice ||
        (*choice != "left" && *choice != "right" && *choice != "not_sure") || !ms || !sw || !sh || !ratio)
        return refusal(400, "an answer needs request_id, assignment, position, choice (left, right or not_sure), "
                            "ms, screen_width, screen_height and pixel_ratio");
    if (!allowed(*token))
        return refusal(429, "too many requests: wait a moment");

    std::lock_guard lock(mutex_);
    auto who = db_.prepare("SELECT id FROM participant WHERE token = ?");
    who.bind(1, *token);
    if (!who.step())
        return refusal(401, "unknown token");
    const std::int64_t participant = who.integer(0);

    // A request sent again (its acknowledgement lost) is acknowledged again
    // and stored once.
    auto again = db_.prepare(R"sql(
SELECT a.assignment_id, a.position, a.choice, x.participant_id FROM answer a
JOIN assignment x ON x.id = a.assignment_id WHERE a.request_id = ?)sql");
    again.bind(1, *request_id);
    // Has to come before the tests for a finished batch and an answered question: a batch's last
    // answer, sent again, would fail both and get a 409 though it was stored.
    if (again.step()) {
        // The timing and screen values are not compared, so a repeat that differs in those alone
        // is still acknowledged, and the first values stay.
        if (again.integer(3) == participant && again.integer(0) == *assignment && again.integer(1) == *position &&
            again.text(2) == *choice)
            return ok(json{{"stored", true}, {"replayed", true}});
        return refusal(409, "this request id was used for another answer");
    }

    auto mine = db_.prepare("SELECT participant_id, finished, batch_id FROM assignment WHERE id = ?");
    mine.bind(1, *assignment);
    // An unknown assignment and another observer's get the same refusal.
    if (!mine.step() || mine.integer(0) != participant)
        return refusal(403, "not a batch of this token");
    if (!mine.is_null(1))
        return refusal(409, "this batch is already answered");
    const std::int64_t batch_id = mine.integer(2);
    // The question comes from the batch's plan, not from the request, so an answer cannot be filed
    // under a question that was not at that position.
    auto member = db_.prepare("SELECT question_id FROM batch_question WHERE batch_id = ? AND position = ?");
    member.bind(1, batch_id).bind(2, *position);
    if (!member.step())
        return refusal(400, "no such question in this batch");
    const std::int64_t question = member.integer(0);
    // Catches a second answer under a new request id. The table's UNIQUE constraint would stop it
    // too, but as a database error.
    auto dup = db_.prepare("SELECT 1 FROM answer WHERE assignment_id = ? AND position = ?");
    dup.bind(1, *assignment).bind(2, *position);
    if (dup.step())
        return refusal(409, "this question is already answered");

    Transaction t(db_);
    auto put = db_.prepare(R"sql(
INSERT INTO answer (request_id, assignment_id, position, question_id, choice, ms, screen_width, screen_height,
                    pixel_ratio, at) VALUES (?,?,?,?,?,?,?,?,?,?))sql");
    put.bind(1, *request_id).bind(2, *assignment).bind(3, *position).bind(4, question).bind(5, *choice);
    put.bind(6, *ms).bind(7, *sw).bind(8, *sh).bind(9, *ratio).bind(10, utc_now());
    put.step();
    // Runs after the insert in the same transaction, so it counts the new answer: in a batch of 20
    // with 19 stored before, 20 - 20 gives 0 and the batch is done.
    auto left = db_.prepare(R"sql(
SELECT (SELECT count(*) FROM batch_question WHERE batch_id = ?) - (SELECT count(*) FROM answer WHERE assignment_id = ?))sql");
    left.bind(1, batch_id).bind(2, *assignment);
    left.step();
    const bool done = left.integer(0) == 0;
    if (done) {
        // Until finished is set, batch keeps handing out this same assignment.
        auto finish = db_.prepare("UPDATE assignment SET finished = ? WHERE id = ?");
        finish.bind(1, utc_now()).bind(2, *assignment);
        finish.step();
    }
    // Acknowledged only once the commit has reached the disk.
    t.commit();
    // Told after the commit, so an answer that failed to be stored is not reported, and still
    // under mutex_, which guards active_.
    if (active_)
        active_->answered();
    return ok(json{{"stored", true}, {"replayed", false}, {"batch_done", done}});
}

} // namespace tarvelon::lab::study
