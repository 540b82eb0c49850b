// One row of the lab: one picture at one setting (the scheme at a factor, or
// a real codec at a quality), measured. The scheme's comes from evaluate(),
// which runs the whole scheme through run_scheme(); a codec's comes from
// evaluate_codec(). The row's text, CSV and JSON forms are in results.hpp.
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/codec.hpp"
#include "lab/metrics.hpp"
#include "lab/scheme.hpp"
#include "lab/scheme_coder.hpp"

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
    double rate = 0;           // bits per pixel, measured: bytes * 8 / pixels
    std::uint64_t bytes = 0;   // the codec's file, or the scheme's coded form as a file
    double entropy_rate = 0;   // the scheme's order-0 estimate, bits per pixel
};

// Runs the scheme and writes its coded form as a file (scheme_coder.hpp),
// whose size is the rate; on a factor of weight 0 the report carries the
// error, as it does what the coder refuses. With `reconstruction` and
// `coded`, also hands back the decoded picture and the file.
[[nodiscard]] PairReport evaluate(const std::string& name, const imageio::Picture& pic,
                                  std::uint16_t s, imageio::Picture* reconstruction = nullptr,
                                  const MeasureOptions& options = {}, const CoderSettings& coder = {},
                                  std::vector<std::uint8_t>* coded = nullptr);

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

} // namespace tarvelon::lab
