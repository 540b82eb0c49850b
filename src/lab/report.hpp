// What the lab reports about one picture at one setting (the scheme at a
// factor, or a real codec at a quality), and its text, CSV and JSON forms.
// `run` and `sweep` build the scheme's through evaluate(), which runs the
// whole scheme through run_scheme(); a codec's comes from evaluate_codec().
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/metrics.hpp"
#include "lab/scheme.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab {

struct PairReport {
    std::string picture;
    std::uint32_t width = 0, height = 0;
    const codecs::Codec* codec = nullptr; // nullptr for the scheme
    int quality = 0;                      // a codec's
    std::uint16_t factor = 0;             // the scheme's
    std::uint32_t weight = 0;
    std::string error; // empty when the pair ran
    Bounds bounds{};
    std::uint32_t range = 0;
    Metrics full{};            // reconstruction against the picture
    double transform_psnr = 0; // with the quantiser skipped
    double entropy = 0;        // bits per quantised value
    double rate = 0;           // bits per pixel: the scheme's estimate, a codec's measured
    std::uint64_t bytes = 0;   // a codec's encoded size
};

// "scheme s2", "jpeg q75".
[[nodiscard]] std::string setting_name(const PairReport& r);

// The one line a failed row is said in: "PICTURE at factor 1: ..." or
// "PICTURE with jpeg q75: ...".
[[nodiscard]] std::string failure_line(const PairReport& r);

// Runs the scheme; on a factor of weight 0 the report carries the error.
// With `reconstruction`, also hands back the decoded picture.
[[nodiscard]] PairReport evaluate(const std::string& name, const imageio::Picture& pic,
                                  std::uint16_t s, imageio::Picture* reconstruction = nullptr,
                                  const MeasureOptions& options = {});

// Encodes the picture (the values the scheme sees, top row first, R G B) and
// decodes it with the codec's own library, in memory; the rate is measured,
// bytes * 8 / pixels. What the library refuses is the report's error. With
// `decoded` and `encoded`, also hands back the decoded picture (in the
// scheme's layout) and the encoded bytes.
[[nodiscard]] PairReport evaluate_codec(const std::string& name, const imageio::Picture& pic,
                                        const codecs::Codec& codec, int quality,
                                        const MeasureOptions& options = {},
                                        imageio::Picture* decoded = nullptr,
                                        std::vector<std::uint8_t>* encoded = nullptr);

// The metrics between two pictures of one size, without a scheme run.
[[nodiscard]] std::string metrics_text(const Metrics& m);
[[nodiscard]] std::string metrics_json_fields(const Metrics& m);

[[nodiscard]] std::string run_text(const PairReport& r);
[[nodiscard]] std::string run_json(const PairReport& r);

// The sweep's columns, in one definition for the table, the CSV and the JSON.
// The table leaves out a few (the setting is one column there) and the
// Butteraugli columns unless they were asked for.
[[nodiscard]] std::string table_header(bool butteraugli);
[[nodiscard]] std::string table_row(const PairReport& r, bool butteraugli);
[[nodiscard]] std::string csv_header();
[[nodiscard]] std::string csv_row(const PairReport& r);
// The row's CSV fields, in the CSV's order, as the table shows them (fewer
// decimals), for the report's page.
[[nodiscard]] std::vector<std::string> shown_fields(const PairReport& r);
[[nodiscard]] std::string json_array(const std::vector<PairReport>& rows);

[[nodiscard]] std::string json_string(const std::string& s);
// A number as JSON: null when not finite (infinite PSNR of identical samples).
[[nodiscard]] std::string json_number(double v);
// A number as text: "inf" for identical samples.
[[nodiscard]] std::string text_number(double v, int decimals);

} // namespace tarvelon::lab
