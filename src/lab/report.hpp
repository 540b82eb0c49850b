// What the lab reports about one picture at one factor, and its text, CSV and
// JSON forms. `run` and `sweep` both build it through evaluate(), which runs
// the whole scheme through run_scheme().
#pragma once

#include "imageio/picture.hpp"
#include "lab/metrics.hpp"
#include "lab/scheme.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab {

struct PairReport {
    std::string picture;
    std::uint32_t width = 0, height = 0;
    std::uint16_t factor = 0;
    std::uint32_t weight = 0;
    std::string error; // empty when the pair ran
    Bounds bounds{};
    std::uint32_t range = 0;
    Metrics full{};            // reconstruction against the picture
    double transform_psnr = 0; // with the quantiser skipped
    double entropy = 0;        // bits per quantised value
    double rate = 0;           // bits per pixel of the coded form
};

// Runs the scheme; on a factor of weight 0 the report carries the error.
// With `reconstruction`, also hands back the decoded picture.
[[nodiscard]] PairReport evaluate(const std::string& name, const imageio::Picture& pic,
                                  std::uint16_t s, imageio::Picture* reconstruction = nullptr);

// The metrics between two pictures of one size, without a scheme run.
[[nodiscard]] std::string metrics_text(const Metrics& m);
[[nodiscard]] std::string metrics_json_fields(const Metrics& m);

[[nodiscard]] std::string run_text(const PairReport& r);
[[nodiscard]] std::string run_json(const PairReport& r);

// The sweep's columns, in one order for the table, the CSV and the JSON.
[[nodiscard]] std::string table_header();
[[nodiscard]] std::string table_row(const PairReport& r);
[[nodiscard]] std::string csv_header();
[[nodiscard]] std::string csv_row(const PairReport& r);
[[nodiscard]] std::string json_array(const std::vector<PairReport>& rows);

[[nodiscard]] std::string json_string(const std::string& s);
// A number as JSON: null when not finite (infinite PSNR of identical samples).
[[nodiscard]] std::string json_number(double v);
// A number as text: "inf" for identical samples.
[[nodiscard]] std::string text_number(double v, int decimals);

} // namespace tarvelon::lab
