// Measuring one row (results/row.hpp): the scheme's comes from evaluate(),
// which runs the whole scheme through run_scheme(); a codec's comes from
// evaluate_codec().
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/results/row.hpp"
#include "lab/scheme/scheme.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab {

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
// the file. With `original`, the metrics compare the reconstruction with it
// rather than with `pic` (a later generation, coded from a reconstruction).
[[nodiscard]] PairReport evaluate(const std::string& name, const imageio::Picture& pic,
                                  std::uint16_t s, imageio::Picture* reconstruction = nullptr,
                                  const MeasureOptions& options = {}, const CoderSettings& coder = {},
                                  std::vector<std::uint8_t>* coded = nullptr,
                                  const imageio::Picture* original = nullptr);

// Encodes the picture (the values the scheme sees, top row first, R G B) at
// the setting's options and `quality` (-1 for a lossless codec) and decodes
// it with the codec's own library, in memory (each options.repeat times, for
// the timings; the library gives the same bytes and pixels each time); the
// rate is measured,
// bytes * 8 / pixels. What the library refuses is the report's error. With
// `decoded` and `encoded`, also hands back the decoded picture (in the
// scheme's layout) and the encoded bytes; with `original`, measured against
// it, as evaluate() is.
[[nodiscard]] PairReport evaluate_codec(const std::string& name, const imageio::Picture& pic,
                                        const codecs::Setting& setting, int quality,
                                        const MeasureOptions& options = {},
                                        imageio::Picture* decoded = nullptr,
                                        std::vector<std::uint8_t>* encoded = nullptr,
                                        const imageio::Picture* original = nullptr);

// A row's pictures without its measurements, for a row whose values are at
// hand (taken from the cache): the reconstruction of `pic` at the codec's
// setting and `quality` (`codec` nullptr: the scheme at factor `setting`)
// and the codec's file (the scheme's coded form is not written: nothing).
// The libraries give the same bytes and pixels each time, so these are the
// measured row's. The reason when the codec or the scheme refuses.
[[nodiscard]] std::string row_pictures(const imageio::Picture& pic, const codecs::Setting* codec, int setting,
                                       imageio::Picture& decoded, std::vector<std::uint8_t>& encoded);

} // namespace tarvelon::lab
