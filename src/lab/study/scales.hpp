// tarvelon-lab scale: a study's JND scales, its observers' screening, and
// how far each metric agrees with the scale (docs/study.md, "Analysis").
#pragma once

#include "lab/analysis/jnd/agreement.hpp"
#include "lab/analysis/jnd/scale_intervals.hpp"
#include "lab/study/scale_input.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::study {

struct ScaleOptions {
    jnd::IntervalOptions intervals;
    bool prior = true;
    double cutoff = 0.7;          // the batches' screening cut-off (tally.hpp)
    double outlier_cutoff = 1.5;  // the observers' outlier rule, in interquartile ranges
    double side_p = 0.01;         // an observer's bias answers leaning to one side below this p is flagged
    bool drop_outliers = false;
    bool metrics = false;         // the metrics' agreement with the scale too
};

struct ScaleRow {
    std::size_t image = 0;  // into Scales::input.images
    jnd::Answers answers = jnd::Answers::joint;
    std::optional<double> jnd;
    std::optional<jnd::Interval> interval;
    std::size_t count = 0;  // the answers of that kind that show the image
    std::string note;
};

struct ObserverScore {
    std::int64_t participant = 0;
    std::size_t answers = 0;
    std::optional<double> log_likelihood;  // a trial's, by the scale fitted without this observer
    std::optional<double> outlier;         // (Q1 − it) / IQR over the observers
    std::size_t bias_sided = 0, bias_left = 0;
    std::optional<double> side_p;          // two-sided binomial p of that left count against a fair coin
    bool flagged = false;                  // an outlier, or side-biased
    bool dropped = false;                  // left out of the scales (ScaleOptions::drop_outliers)
};

struct MetricAgreement {
    std::string metric;
    jnd::Agreement agreement;
    std::string note;
};

struct MetricTest {
    std::string first, second;
    std::optional<jnd::MengTest> test;
    std::string note;  // why there is no test
};

struct Scales {
    ScaleInput input;
    std::vector<ScaleRow> rows;           // per test image: plain, boosted, joint
    std::vector<ObserverScore> observers;
    std::vector<std::string> notes;       // the unanimous pairs without the prior, and the like
    std::vector<MetricAgreement> metrics; // with ScaleOptions::metrics
    std::vector<MetricTest> tests;
};

// Throws std::runtime_error with one line when there is nothing to scale
// (no answers kept).
[[nodiscard]] Scales compute_scales(Db& db, const ScaleOptions& options);

// The scales as the lab's other tables: one row a test image and kind, its
// picture, codec and quality or factor as in the results files.
[[nodiscard]] std::string scales_text(const Scales& s);
[[nodiscard]] std::string scales_csv(const Scales& s);
[[nodiscard]] std::string scales_json(const Scales& s);
[[nodiscard]] std::string metrics_text(const Scales& s);

[[nodiscard]] const char* answers_name(jnd::Answers a);

} // namespace tarvelon::lab::study
