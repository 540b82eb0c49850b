// study serve --design active: each batch made when an observer asks for
// one, its comparisons chosen by the active design (active_design.hpp) on
// the last fit of the study's kept answers, its bias and trap questions as
// the fixed plan's batches have them.
//
// The fit runs on a thread of its own, on its own connection to the study
// file, at most once every `refit_answers` answers or `refit_ms`
// milliseconds, whichever comes first once an answer has come; batches are
// made from the last fit meanwhile (each batch handed out folded into it),
// so that no request waits for a fit.
//
// The study ends where the fixed plan would: once it has had as many
// batches answered as that plan's batches times the observers wanted for
// each, and no observer gets more batches than that plan has.
#pragma once

#include "lab/study/active_design.hpp"
#include "lab/study/db.hpp"
#include "lab/study/scale_input.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarvelon::lab::study {

struct ActiveOptions {
    DesignOptions design;
    std::size_t neighbours = 8;      // candidates: each image against this many nearest in rate, and the plan's pairs
    std::size_t refit_answers = 50;
    int refit_ms = 2000;
    double cutoff = 0.7;             // the screening the fit's answers pass (tally.hpp)
};

class ActiveBatches {
public:
    // Reads the study's images, plan and settings through `db` (the
    // service's connection), fits what it already holds, and starts the
    // refitting thread on a connection of its own to `path`.
    ActiveBatches(const std::string& path, Db& db, const ActiveOptions& options);
    ~ActiveBatches();
    ActiveBatches(const ActiveBatches&) = delete;
    ActiveBatches& operator=(const ActiveBatches&) = delete;

    // A new batch for this participant, written through `db` inside the
    // caller's transaction; none once the study has had its batches.
    [[nodiscard]] std::optional<std::int64_t> make_batch(Db& db, std::int64_t participant);

    // An answer has been stored.
    void answered();

private:
    // A view's fit and the posterior batches are chosen from.
    struct Belief {
        jnd::Fit fit;
        bool fitted = false;
        Posterior posterior;
    };
    void refit(Db& db);
    void run();
    std::int64_t question(Db& db, const char* kind, const std::string& view, std::int64_t source, std::int64_t left,
                          std::int64_t right);

    std::string path_;
    ActiveOptions options_;
    ScaleInput input_;                       // the images, as the fit reads them
    std::vector<CandidatePair> candidates_;
    std::vector<std::int64_t> trap_of_source_; // per problem source index: its trap image's id (0: none)
    std::vector<std::int64_t> source_id_;      // per problem source index: its source's id
    std::vector<std::int64_t> source_image_;   // per problem source index: the source itself, as an image
    std::int64_t planned_batches_ = 0, answers_wanted_ = 1;
    int room_ = 1, bias_ = 0, traps_ = 0;
    std::mt19937_64 random_;
    std::uint64_t round_ = 0;
    std::vector<std::string> views_; // the study's views, "plain" or "boosted"

    std::mutex mutex_; // the beliefs, the round and the counters below
    std::condition_variable wake_;
    std::vector<Belief> beliefs_; // per view
    std::size_t answers_ = 0, fitted_at_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace tarvelon::lab::study
