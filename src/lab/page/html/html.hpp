// index.html of a report: what was run, the RD charts, the results table (the
// CSV's fields cell for cell) and a viewer per picture.
#pragma once

#include "lab/metrics/metric_set.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelon::lab::page {

// Where the report keeps the pictures it shows, relative to its folder.
[[nodiscard]] std::string original_file(std::size_t picture);
// A row's picture is its codec's own file where the browser decodes that to
// the very pixels the lab's decoder gave (JPEG, WebP and AVIF: checked
// pixel for pixel in tests/browser), which takes a fraction of the room; any
// other codec's (JPEG XL's) a lossless WebP. `codec` as the row's setting
// names it ("jpeg q50"'s "jpeg"). A scheme row has no picture file: the page
// makes it from the original with the codec core (wasm/), and checks it
// against the checksum of the lab's that scheme_sum_file() holds.
[[nodiscard]] bool shown_as_coded(std::string_view codec);
[[nodiscard]] std::string reconstruction_file(std::size_t row, std::string_view codec);
[[nodiscard]] std::string scheme_sum_file(std::size_t row);
// The original's lossless WebP again, as a script the page loads when it
// makes a scheme row's picture: a page opened from the file system may read
// the pixels of no picture file, only what a script hands it.
[[nodiscard]] std::string original_script_file(std::size_t picture);

// JSON the page's script reads, in a script element of its own: every "<"
// escaped, so that nothing in a string can end the element.
[[nodiscard]] std::string json_script(const std::string& id, const std::string& json);

// One row of a picture, as its viewer offers it.
struct Choice {
    std::size_t row = 0;   // index in results.csv, after the header
    std::size_t file = 0;  // the index its pictures are named by: its row in the whole run
    std::string label;     // "scheme s2", "jpeg q50"
    std::string error;     // empty when the row ran
    int max_error = 0;     // the top of its heat map's scale
    bool scheme = false;   // made by the page: from the factor and generation, checked by the sum
    std::uint16_t factor = 0;
    std::uint32_t generation = 1;
    std::string sum{};     // the lab's reconstruction's pixel_sum (wasm/pixel_sum.hpp), 16 hex digits
};

struct Viewer {
    std::string name;
    std::uint32_t width = 0, height = 0;
    std::string error; // why the picture cannot be shown (it could not be read)
    std::vector<Choice> choices;
};

struct Page {
    std::vector<std::string> pictures; // as named on the command line, after folders are listed
    std::string factors;               // as given; empty for none
    std::vector<std::string> codecs;   // NAME:QUALITIES as given
    bool butteraugli = false;
    MetricSet metrics; // what the rows measure: the charts say which they lack
    // Where the results came from (lab/provenance.hpp), label and value:
    // the lab's version, the date, the libraries, every setting.
    std::vector<std::pair<std::string, std::string>> provenance;
    std::string csv;    // results.csv, exactly as written
    std::vector<std::vector<std::string>> shown; // each row's fields as the lab's table shows them
    std::string charts; // what the RD plot draws, as JSON (lab/plot.hpp)
    std::string matched; // the Matched section's tables (matched_html), empty without --target
    std::string generations; // the generations chart's JSON, empty when every row is a first generation
    std::string bd;     // the BD table as HTML, or a paragraph saying why there is none
    std::vector<Viewer> viewers;
};

[[nodiscard]] std::string render(const Page& page);

// The fields of each line of a CSV text (quotes and doubled quotes undone).
[[nodiscard]] std::vector<std::vector<std::string>> parse_csv(const std::string& text);

} // namespace tarvelon::lab::page
