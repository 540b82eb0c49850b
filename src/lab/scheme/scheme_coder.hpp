// The scheme's coded form as one file, so that its rate is a measured size
// rather than an estimate. The levels go through libjxl's lossless (modular)
// coder; the rest is a small header of our own. Kept files end in .tvl.
//
// Layout. Every integer is unsigned and little-endian.
//
//   offset   size  field
//        0      4  magic: the bytes 'T' 'V' 'L' 'S'
//        4      2  version: 1
//        6      2  factor s; never one of weight 0
//        8      4  width w, at least 1
//       12      4  height h, at least 1; 12 * w * h fits in 32 bits
//       16      4  max, the larger of the two coded bounds
//       20      4  min, the smaller (min <= max)
//       24      4  row 0's length in bytes: 3 * w
//       28      4  the levels' length in bytes, L: 0 exactly when h = 1
//       32  3 * w  row 0: the picture's first row of pixel bytes as the value
//                  buffer holds them (core/codec.hpp), not transformed
//   32 + 3w     L  rows 1..h-1: a bare JPEG XL codestream, lossless, of
//                  w x (h - 1) pixels and three 9-bit channels, no alpha; its
//                  pixel (x, y - 1) holds the levels of the value buffer's
//                  elements (x, y, 0..2) in its channels 0..2, each 0..256
//
// The file ends there: it is 32 + 3w + L bytes long, and a reader refuses
// anything else.
#pragma once

#include "lab/scheme/scheme.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab {

inline constexpr const char* scheme_file_extension = "tvl";

// How the levels are coded. The command line gives them as KEY=VALUE[,...].
struct CoderSettings {
    int effort = 7; // libjxl's effort, 1 (fastest) to 9 (smallest)
};

// "effort=3". Nothing, with one line naming the key and its allowed values in
// `why`, when the text is not a list of known keys with allowed values.
[[nodiscard]] std::optional<CoderSettings> parse_coder_settings(const std::string& text, std::string& why);
// The settings as the command line takes them: "effort=7".
[[nodiscard]] std::string coder_settings_text(const CoderSettings& settings);

struct SchemeFile {
    std::vector<std::uint8_t> bytes; // the whole file
    std::string error;               // empty when it worked
};

// Writes the file, in memory: on the calling thread, or with `threads` above
// 1 on libjxl's own pool of that many, which gives the same bytes. A form
// whose parts do not match its size, or holding a level above 256, is an
// error, as is what libjxl refuses.
[[nodiscard]] SchemeFile write_scheme_file(const CodedForm& form, const CoderSettings& settings = {},
                                           unsigned threads = 1);

enum class SchemeFileError {
    none,
    truncated,         // shorter than the header, or than the header's lengths
    bad_magic,         // not 'TVLS'
    bad_version,       // a version this reader does not know
    bad_size,          // w or h is 0, or 12 * w * h does not fit in 32 bits
    bad_factor,        // a factor of weight 0: its coded form cannot be decoded
    bad_bounds,        // min > max
    bad_row_length,    // row 0's length is not 3 * w
    bad_levels_length, // 0 with h > 1, or not 0 with h = 1
    trailing_bytes,    // more bytes than the header's lengths
    too_large,         // more pixels than the caller allows
    levels_unreadable, // libjxl cannot decode the codestream
    levels_mismatch,   // the codestream's size, channels, depth or frames are not the header's
    level_out_of_range // a level above 256
};

[[nodiscard]] const char* describe(SchemeFileError e) noexcept;

// Reads a file back into the coded form it was written from. Every field is
// checked before anything is allocated by it; `max_pixels` (0: no limit
// beyond the header's own) bounds w * h for callers that read files from
// anywhere. On an error `form` is left as it was.
[[nodiscard]] SchemeFileError read_scheme_file(std::span<const std::uint8_t> file, CodedForm& form,
                                               std::uint64_t max_pixels = 0);

} // namespace tarvelon::lab
