// Comparisons at matched rate or quality: from the rows of a sweep's
// --target searches (run/targets.hpp), per target and codec setting, the
// mean over the pictures of the rate, the bytes and every metric, how many
// pictures reached the target within its tolerance, and how the codec
// compares with an anchor on the pictures both reached: at equal quality
// the bytes it needs ("webp needs −31 % bytes of jpeg at ssimulacra2=70"),
// at equal rate each metric's difference.
#pragma once

#include "lab/results/read/results_read.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvelon::lab::matched {

struct Options {
    std::string anchor = "jpeg";
    // The targets to tabulate ("bpp=0.5"), in this order; every target the
    // rows have, in the order first seen, when empty.
    std::vector<std::string> targets;
};

struct Row {
    std::string target;      // "bpp=0.5"
    bool equal_rate = false; // a `bpp` target; else equal quality
    std::string curve;       // "webp", "jxl effort=9"
    std::size_t pictures = 0; // the rows of that target and setting
    std::size_t reached = 0;  // of them, within the target's tolerance
    // Parallel to Table::columns: the mean over the pictures that reached.
    std::vector<std::optional<double>> means;
    // Against the anchor, over the pictures both reached: at equal quality,
    // the bytes' ratio (geometric mean over the pictures) less 1, in %; at
    // equal rate, per column the mean difference (test − anchor), empty for
    // rate_bpp and bytes.
    std::optional<double> bytes_vs_anchor;
    std::vector<std::optional<double>> vs_anchor;
    std::string note;
};

struct Table {
    std::string anchor;
    std::vector<std::string> columns; // rate_bpp, bytes, then the metrics the rows have
    std::vector<Row> rows;            // per target, the anchor's row first, then the others as first seen
};

// The tables, or the one line that says why there are none: results that
// are not the lab's, no target's rows, a target asked for that no row has,
// an anchor with no target's row.
[[nodiscard]] std::variant<Table, std::string> table(const results::Results& r, const Options& o);

// Why no row compares a curve with the anchor (the anchor's are the only
// ones), in one line; empty when some row does.
[[nodiscard]] std::string nothing_to_compare(const Table& t);

[[nodiscard]] std::string table_text(const Table& t);
[[nodiscard]] std::string table_csv(const Table& t);
[[nodiscard]] std::string table_json(const Table& t);

} // namespace tarvelon::lab::matched
