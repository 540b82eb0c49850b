// What the study's server answers, apart from the network: a request (its
// method, path and body) in, a response out, every change to the study file
// made and synced before the response says it was. The HTTP server
// (server.hpp) and the fuzz target feed it alike.
//
// The routes: GET / (the page), /study.js, /study.css, /picture/ID;
// POST /api/join, /api/batch, /api/answer (JSON bodies, docs/study.md).
// Nothing else: administration is the command line's, on the file.
#pragma once

#include "lab/study/db.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelon::lab::study {

class ActiveBatches;
struct ActiveOptions;

struct Request {
    std::string method, path, body;
    std::string remote; // the peer's address, for the joins' rate
};

struct Response {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    bool cacheable = false; // a picture: the same bytes for the study's life
};

// The largest body a request may have, and the rate each token (and each
// address, for joins) may send at: a bucket of `burst` refilled at `per_second`.
inline constexpr std::size_t max_body = 4096;
struct Rate {
    double burst = 60, per_second = 30;
};

class Service {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Opens the study file for writing (its layout checked); throws DbError.
    explicit Service(const std::string& path, Rate rate = {}, Clock clock = std::chrono::steady_clock::now);
    ~Service();

    // From now on each batch is made when asked for, its comparisons chosen
    // by the active design (active_batches.hpp) instead of the fixed plan's.
    void learn(const ActiveOptions& options);

    [[nodiscard]] Response handle(const Request& request);

    // The headers every response carries (the policy, no sniffing, no
    // referrer) and, for all but pictures, no caching.
    [[nodiscard]] static std::vector<std::pair<std::string, std::string>> headers(const Response& r);

private:
    Response join(const Request& r);
    Response batch(const std::string& body);
    Response answer(const std::string& body);
    Response picture(const std::string& id);
    Response page() const;
    bool allowed(const std::string& key);
    std::string batch_json(std::int64_t participant, std::int64_t assignment);

    std::string path_;
    Db db_;
    std::unique_ptr<ActiveBatches> active_;
    std::mutex mutex_; // one writer at a time, and the connection's statements
    Rate rate_;
    Clock clock_;
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, Bucket> buckets_;
    std::mutex bucket_mutex_;
    std::string title_;
    std::int64_t answers_wanted_ = 1;
};

// The failure a response says, as its JSON body: {"error": WHAT}.
[[nodiscard]] Response refusal(int status, const std::string& what);

} // namespace tarvelon::lab::study
