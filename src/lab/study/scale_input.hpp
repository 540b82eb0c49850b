// A study file's answers as the JND scale reads them: the comparisons of
// the batches that passed the screening (tally.hpp), each test image with
// the row it came from, and each observer by participant.
#pragma once

#include "lab/analysis/jnd/scale_fit.hpp"
#include "lab/study/db.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvelon::lab::study {

struct ScaleImage {
    std::int64_t id = 0;
    std::string picture;  // its source's name
    std::string codec;    // "source" for a source
    std::string setting;  // as the study shows it: "jpeg q50", "scheme s2"
    std::optional<double> rate_bpp;
    std::map<std::string, double> numbers; // the row's numeric columns (quality or factor among them)
};

struct ScaleInput {
    std::vector<ScaleImage> images;       // index i is the problem's image i
    jnd::Problem problem;
    std::vector<std::int64_t> observers;  // problem observer index -> participant id
    // Per observer index, its bias questions (one image on both sides)
    // answered with a side, and how many of those were "left".
    std::vector<std::size_t> bias_sided, bias_left;
    std::size_t batches_kept = 0, batches_rejected = 0;
    std::size_t answers_left_out = 0;     // of rejected or unfinished batches
};

// Comparisons only: bias questions say nothing of the scale (they are
// counted per observer), trap images are not on it. `left_out`: participants whose answers are dropped.
[[nodiscard]] ScaleInput read_scale_input(Db& db, double cutoff, const std::set<std::int64_t>& left_out = {});

} // namespace tarvelon::lab::study
