// One row of the lab: one picture at one setting (the scheme at a factor, or
// a real codec at a quality), measured. The scheme's comes from evaluate(),
// which runs the whole scheme through run_scheme(); a codec's comes from
// evaluate_codec(). The row's text, CSV and JSON forms are in results.hpp.
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/metrics.hpp"
#include "lab/scheme.hpp"
#include "lab/scheme_coder.hpp"
#include "lab/timing.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab {

struct PairReport {
    std::string picture;
    std::uint32_t width = 0, height = 0;
    const codecs::Codec* codec = nullptr; // nullptr for the scheme
    int quality = 0;                      // a codec's; -1 for a lossless codec, which takes none
    std::string options;                  // a codec's keys as given: "effort=9", "" for none
    std::uint16_t factor = 0;             // the scheme's
    std::uint32_t weight = 0;
    std::string error; // empty when the pair ran
    Bounds bounds{};
    std::uint32_t range = 0;
    Metrics full{};            // reconstruction against the picture
    double transform_psnr = 0; // with the quantiser skipped
    double entropy = 0;        // bits per quantised value
    double rate = 0;           // bits per pixel, measured: bytes * 8 / pixels
    std::uint64_t bytes = 0;   // the codec's file, or the scheme's coded form as a file
    double entropy_rate = 0;   // the scheme's order-0 estimate, bits per pixel
    // What reading the picture changed ("grey expanded to RGB"), "; " between.
    std::string note;
    // Encoding and decoding time: the library calls alone, on this row's one
    // thread, the medians of MeasureOptions::repeat runs. The only values
    // that differ from one run to the next.
    Speed speed{};
};

// The picture's notes as a row's note.
[[nodiscard]] std::string note_of(const imageio::Picture& pic);
// "NAME: read with changes: NOTES", the line said once of a picture its
// reader converted; empty for one it did not.
[[nodiscard]] std::string changes_line(const std::string& name, const imageio::Picture& pic);

// Runs the scheme and writes its coded form as a file (scheme_coder.hpp),
// whose size is the rate, and reads the file back (options.repeat times,
// for the timings; the results are the same each time); on a factor of
// weight 0 the report carries the error, as it does what the coder refuses.
// With `reconstruction` and `coded`, also hands back the decoded picture and
// the file.
[[nodiscard]] PairReport evaluate(const std::string& name, const imageio::Picture& pic,
                                  std::uint16_t s, imageio::Picture* reconstruction = nullptr,
                                  const MeasureOptions& options = {}, const CoderSettings& coder = {},
                                  std::vector<std::uint8_t>* coded = nullptr);

// Encodes the picture (the values the scheme sees, top row first, R G B) at
// the setting's options and `quality` (-1 for a lossless codec) and decodes
// it with the codec's own library, in memory (each options.repeat times, for
// the timings; the library gives the same bytes and pixels each time); the
// rate is measured,
// bytes * 8 / pixels. What the library refuses is the report's error. With
// `decoded` and `encoded`, also hands back the decoded picture (in the
// scheme's layout) and the encoded bytes.
[[nodiscard]] PairReport evaluate_codec(const std::string& name, const imageio::Picture& pic,
                                        const codecs::Setting& setting, int quality,
                                        const MeasureOptions& options = {},
                                        imageio::Picture* decoded = nullptr,
                                        std::vector<std::uint8_t>* encoded = nullptr);

} // namespace tarvelon::lab
