// The sweep's rows as curves: which rows make one rate-distortion curve, and
// the mean curves over the pictures (per codec and setting, the mean of the
// rate and of each metric at that setting, the usual convention). Works on
// rows keyed by column name (lab/results_read.hpp), so that a results file
// read back and a sweep's own rows give the same answers.
#pragma once

#include "lab/results/read/results_read.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::summary {

// What a row's columns say about its place on a curve.
struct RowKey {
    std::string picture;
    // The curve: the codec's name ("scheme" for the scheme's rows) and, when
    // the row has them, its codec options ("jxl effort=9").
    std::string curve;
    std::string setting_column; // "quality" for a codec, "factor" for the scheme
    double setting = 0;
    bool failed = false; // its `error` is not empty
};

// The columns a row must have to be one of the lab's results.
[[nodiscard]] const std::vector<std::string>& required_columns();
// The first required column the results lack, or empty.
[[nodiscard]] std::string missing_column(const results::Results& r);

// The row's key; nullopt when it has no codec, picture or setting, is a
// target's row (run/targets.hpp), or a later generation's (sweep
// --generations): the curves, the BD figures and the mean curves are those
// of the first, coded from the picture.
[[nodiscard]] std::optional<RowKey> key_of(const results::Record& row);
// "q50", "s2".
[[nodiscard]] std::string setting_label(const RowKey& k);

// A column's value in a row, when it is a finite number.
[[nodiscard]] std::optional<double> finite(const results::Record& row, const std::string& column);

struct MeanRow {
    std::string curve;
    std::string setting_column;
    double setting = 0;
    std::size_t pictures = 0; // rows that ran
    std::size_t failed = 0;   // rows left out because they failed
    // Parallel to Summary::columns: the mean over the rows that ran, empty
    // unless every one of them has a finite value (a lossless row's infinite
    // PSNR leaves that mean empty).
    std::vector<std::optional<double>> means;
    // Parallel to the means, under the same rule: the other aggregates the
    // field prints, over the same rows.
    struct Spread {
        std::optional<double> median;
        std::optional<double> geometric; // where every value is positive
        std::optional<double> p10, p90;
    };
    std::vector<Spread> spread;
};

struct Summary {
    std::vector<std::string> columns; // rate_bpp, then each metric the rows have
    std::vector<MeanRow> rows;        // curves and settings in the order first seen
};

// The columns averaged, in this order, where the results have them.
[[nodiscard]] const std::vector<std::string>& averaged_columns();

[[nodiscard]] Summary mean_curves(const results::Results& r);

// The spread's columns, after the means: per averaged column C, C_median,
// C_geomean, C_p10, C_p90.
[[nodiscard]] std::vector<std::string> spread_columns(const Summary& s);

[[nodiscard]] std::string summary_csv(const Summary& s);
[[nodiscard]] std::string summary_json(const Summary& s);

} // namespace tarvelon::lab::summary
