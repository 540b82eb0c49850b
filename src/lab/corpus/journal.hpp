// A run's journal (--journal FILE.jsonl): each row appended as it completes,
// one JSON object a line, after a header line that records what the run was
// asked (the command, its arguments that decide the rows, the lab's version).
// Every row is handed to the system at once, in one write, so that a killed
// run (SIGKILL included) loses only the rows in flight; a thread makes the
// file durable (fdatasync) at least once a second while rows come, and once
// more at the end. --resume reads the journal back, refuses one of another
// run naming what differs, drops a last line that a kill cut short, and goes
// on appending after the rows it holds.
#pragma once

#include "lab/results/read/results_read.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvelon::lab {

// What decides a run's rows, in order: names and their values as JSON text.
struct RunHeader {
    std::string command; // "sweep"
    std::vector<std::pair<std::string, std::string>> args;

    // The header line (without its end): {"journal": 1, "lab": VERSION, "command": ..., ARGS...}.
    [[nodiscard]] std::string line() const;
    // The first difference between this header and one read back, as "the
    // factors differ (0,2 there, 0,2,4 here)"; nothing when they agree.
    [[nodiscard]] std::optional<std::string> difference(const results::Record& other) const;
};

// The first difference between two headers read back, leaving out the fields
// named in `except`: "the factors differ (0,2 there, 0,2,4 here)", with
// `theirs` there and `mine` here.
[[nodiscard]] std::optional<std::string> header_difference(const results::Record& theirs,
                                                           const results::Record& mine,
                                                           const std::vector<std::string>& except = {});

class Journal {
public:
    // Opens the journal for a run. Without `resume`, a journal that holds
    // anything is refused (a run must not append to another's); with it, a
    // missing or empty one is started. On failure, nothing is written and
    // `why` is the one line to say; `refused` tells a journal of another run,
    // or not a journal (a bad input), from one that cannot be opened or written.
    // A journal in use by another run (which holds its lock) is refused at
    // once, or after waiting up to `wait` for that run to end (`waiting` is
    // called as the wait begins).
    static std::unique_ptr<Journal> open(const std::string& path, const RunHeader& header, bool resume,
                                         std::string& why, bool& refused,
                                         std::chrono::seconds wait = std::chrono::seconds(0),
                                         const std::function<void()>& waiting = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The rows the journal held when it was opened, and the line a kill had
    // cut short (dropped), if any.
    [[nodiscard]] const std::vector<results::Record>& earlier() const { return earlier_; }
    [[nodiscard]] std::optional<std::size_t> torn_line() const { return torn_; }
    // How long open() waited for another run to let the journal go (zero: it was free at once).
    [[nodiscard]] std::chrono::milliseconds waited() const { return waited_; }

    // One row's line (without its end); safe from several threads at once.
    void append(const std::string& row);
    // Waits for the last sync; false, with the reason, when a write or a sync failed.
    [[nodiscard]] bool finish(std::string& why);

private:
    Journal(std::string path, int fd);
    void syncer();
    void fail(const char* what);

    std::string path_;
    int fd_;
    std::vector<results::Record> earlier_;
    std::optional<std::size_t> torn_;
    std::chrono::milliseconds waited_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false, stop_ = false;
    std::string error_;
    bool syncing_thread_ = false; // else each append syncs
    std::thread thread_;
};

} // namespace tarvelon::lab
