// One row of the lab: one picture at one setting (the scheme at a factor, or
// a real codec at a quality), measured. run/evaluate.hpp measures it; its
// text, CSV and JSON forms are in results.hpp.
#pragma once

#include "lab/codecs/registry.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/scheme/scheme.hpp"
#include "lab/timing.hpp"

#include <cstdint>
#include <string>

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
    // 1 for a row coded from the picture; k for one coded from generation
    // k - 1's reconstruction at the same setting (sweep --generations),
    // measured against the picture all the same.
    std::uint32_t generation = 1;
    // A row a --target search kept (run/targets.hpp): the target as given
    // ("bpp=0.5") and the row's value less the target; empty, and 0, for a
    // sweep's own rows.
    std::string target;
    double target_gap = 0;
    // Taken from a cache of earlier runs (run/cache.hpp): its timings are
    // those it was measured with then.
    bool cached = false;
};

} // namespace tarvelon::lab
