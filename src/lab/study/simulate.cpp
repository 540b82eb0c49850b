/*
 * Plays a set of observers against a running study server, one thread for each, and adds up what
 * they achieved. The study file is first turned into a distortion for each picture, which the
 * threads then read without a lock. Each observer joins for a token, takes batches with it and
 * answers their open questions by drawing from the observer model with its own random generator.
 * Requests go through one retrying helper, whose final failure ends that observer while the others
 * carry on. The totals are read once the threads are joined.
 */
#include "lab/study/simulate.hpp"

#include "lab/study/db.hpp"
#include "lab/study/observer_model.hpp"
#include "lab/study/schema.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace tarvelon::lab::study {

namespace {

using nlohmann::json;

// Each metric column and whether more is better.
const std::map<std::string, bool>& metric_columns()
{
    static const std::map<std::string, bool> m{
        {"psnr", true},        {"psnr_red", true},       {"psnr_green", true}, {"psnr_blue", true},
        {"psnr_y", true},      {"psnr_cb", true},        {"psnr_cr", true},    {"psnr_yuv", true},
        {"ssim", true},        {"msssim", true},         {"msssim_db", true},  {"ssimulacra2", true},
        {"mse", false},        {"max_error", false},     {"butteraugli", false}, {"butteraugli_3norm", false},
        {"ciede2000", false},
    };
    return m;
}

// Each picture's distortion in JND: the source 0, the test images from 0.5
// (the column's best among them) to 0.5 + span (its worst), a trap far past.
std::map<std::int64_t, double> truth(const SimulateOptions& o)
{
    // Looked up before the study file is opened, so a mistyped column is reported with the list of
    // valid names.
    const auto column = metric_columns().find(o.truth);
    if (column == metric_columns().end()) {
        std::string names;
        for (const auto& [k, _] : metric_columns())
            names += (names.empty() ? "" : ", ") + k;
        throw std::runtime_error("--truth " + o.truth + ": not a metric column (one of " + names + ")");
    }
    Db db(o.study, Db::Mode::read);
    check_schema(db, o.study);
    struct Pic {
        std::int64_t id;
        std::string role;
        double value;
    };
    std::vector<Pic> pics;
    auto s = db.prepare("SELECT p.id, i.role, i.metrics, i.setting FROM picture p JOIN image i ON i.id = p.image_id");
    double best = 0, worst = 0;
    bool any = false;
    while (s.step()) {
        Pic p{s.integer(0), s.text(1), 0};
        if (p.role == "test") {
            // With exceptions off, text that does not parse gives a value that is not an object,
            // and so ends in the same error as an absent column.
            const json m = json::parse(s.text(2), nullptr, false);
            const auto v = m.is_object() ? m.find(o.truth) : m.end();
            if (v == m.end() || !v->is_number())
                throw std::runtime_error(o.study + ": " + s.text(3) + " has no " + o.truth);
            // The sign is turned for columns where less is better, so from here on the larger
            // value is the better one: an mse of 4 becomes -4 and beats -9.
            p.value = column->second ? v->get<double>() : -v->get<double>();
            best = any ? std::max(best, p.value) : p.value;
            worst = any ? std::min(worst, p.value) : p.value;
            any = true;
        }
        pics.push_back(p);
    }
    std::map<std::int64_t, double> d;
    // With psnr from 30 to 40 and a span of 3, a test image at 35 gets 0.5 + 3 * 5 / 10 = 2, and a
    // trap gets 0.5 + 12 = 12.5. Where best equals worst there is no range to divide by, and the
    // test images get 0.5.
    for (const auto& p : pics)
        d[p.id] = p.role == "source" ? 0
                  : p.role == "trap" ? 0.5 + 4 * o.span
                                     : 0.5 + (best > worst ? o.span * (best - p.value) / (best - worst) : 0);
    return d;
}

// The options and the distortions are held by reference, so both must outlive the threads. The
// mutex guards the problem text and the writes to acks; the two counters are atomic and need no
// lock.
struct Shared {
    Shared(const SimulateOptions& options, const std::map<std::int64_t, double>& truth) : o(options), d(truth) {}
    const SimulateOptions& o;
    const std::map<std::int64_t, double>& d;
    std::atomic<std::int64_t> acknowledged{0};
    std::atomic<int> cut{0};
    std::mutex mutex;
    std::string problem;
    std::FILE* acks = nullptr;
};

class Participant {
public:
    // simulate allows at most 1000 observers, well below the factor 1000003, so neighbouring seeds
    // give separate generators: seed 1 starts at 1000003, seed 2 at 2000006.
    Participant(Shared& shared, int k)
        : s_(shared), client_(base(shared.o.url)), random_(shared.o.seed * 1000003u + static_cast<unsigned>(k))
    {
        client_.set_connection_timeout(2, 0);
        client_.set_read_timeout(30, 0);
        client_.set_write_timeout(10, 0);
        client_.set_keep_alive(true);
        // The careless observers are the lowest numbers: a share of 0.25 among 10 is 2.5, rounded
        // to 3, so observers 0, 1 and 2.
        const int careless = static_cast<int>(std::lround(shared.o.careless * shared.o.observers));
        model_ = {shared.o.noise, shared.o.side_bias, k < careless};
    }

    void run()
    {
        const auto joined = call("/api/join", json::object());
        if (!joined)
            return;
        const std::string token = (*joined)["token"].get<std::string>();
        for (int b = 0; s_.o.batches == 0 || b < s_.o.batches; ++b) {
            const auto batch = call("/api/batch", {{"token", token}});
            if (!batch || batch->contains("done"))
                return;
            const std::int64_t assignment = (*batch)["assignment"].get<std::int64_t>();
            for (const auto& q : (*batch)["questions"]) {
                // A question that already has an answer is passed over, so a partly answered batch
                // is continued rather than answered twice.
                if (!q["answer"].is_null())
                    continue;
                const double dl = s_.d.at(q["left"].get<std::int64_t>()), dr = s_.d.at(q["right"].get<std::int64_t>());
                const Answer a = draw(dl, dr, model_, std::uniform_real_distribution<double>(0, 1)(random_));
                // Unique across runs too: the server's token is.
                char id[64];
                // The number goes up once a question, not once an attempt: the body is built here
                // and call repeats it unchanged, id included.
                std::snprintf(id, sizeof id, "sim-%.16s-%d", token.c_str(), ++sent_);
                const json body{{"token", token},
                                {"assignment", assignment},
                                {"position", q["position"]},
                                {"choice", a == Answer::left ? "left" : "right"},
                                {"request_id", id},
                                {"ms", 1000},
                                {"screen_width", 1920},
                                {"screen_height", 1080},
                                {"pixel_ratio", 1}};
                const auto r = call("/api/answer", body);
                if (!r)
                    return;
                ++s_.acknowledged;
                std::lock_guard lock(s_.mutex);
                if (s_.acks) {
                    // Written only after the server's 200, and flushed line by line so that the
                    // ids so far are kept if the process is killed.
                    std::fprintf(s_.acks, "%s\n", id);
                    std::fflush(s_.acks);
                }
            }
        }
    }

private:
    static std::string base(std::string url)
    {
        while (url.ends_with("/"))
            url.pop_back();
        return url;
    }

    // The body of a 200 answer; the same request again after a lost
    // connection or a 429 (the answer's request id makes that safe); nothing
    // once the server stays away or refuses.
    std::optional<json> call(const std::string& path, const json& body)
    {
        const std::string text = body.dump();
        // The waits grow from 25 ms to 175 ms over seven attempts and then stay at 200 ms, about
        // 7.3 s over the 40, besides the time the requests take. A 200 whose body is not a JSON
        // object is tried again too.
        for (int attempt = 0; attempt < 40; ++attempt) {
            auto res = client_.Post(path, text, "application/json");
            if (res && res->status == 200) {
                json j = json::parse(res->body, nullptr, false);
                if (j.is_object())
                    return j;
            }
            if (res && res->status != 429 && res->status != 200) {
                stop(path + ": " + std::to_string(res->status) + " " + res->body);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25 * std::min(attempt + 1, 8)));
        }
        stop(path + ": the server cannot be reached at " + s_.o.url);
        return std::nullopt;
    }

    void stop(const std::string& why)
    {
        // Counts refusals as well as an unreachable server. run returns after a failed call, so an
        // observer adds at most one.
        ++s_.cut;
        std::lock_guard lock(s_.mutex);
        if (s_.problem.empty())
            s_.problem = why;
    }

    Shared& s_;
    httplib::Client client_;
    std::mt19937_64 random_;
    Observer model_;
    int sent_ = 0;
};

} // namespace

Simulated simulate(const SimulateOptions& o)
{
    if (o.observers < 1 || o.observers > 1000)
        throw std::runtime_error("--observers takes 1 to 1000");
    const auto d = truth(o);
    Shared shared(o, d);
    if (!o.acks.empty() && !(shared.acks = std::fopen(o.acks.c_str(), "a")))
        throw std::runtime_error(o.acks + ": cannot be written");
    std::vector<std::thread> threads;
    // The number is captured by value because the loop goes on changing it; the shared state may
    // go by reference because the threads are joined before it leaves scope.
    for (int k = 0; k < o.observers; ++k)
        threads.emplace_back([&shared, k] { Participant(shared, k).run(); });
    for (auto& t : threads)
        t.join();
    if (shared.acks)
        std::fclose(shared.acks);
    return {shared.acknowledged.load(), shared.cut.load(), shared.problem};
}

} // namespace tarvelon::lab::study
