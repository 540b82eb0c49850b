#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libpng, lossless: 8-bit RGB, no other chunk than IHDR, IDAT and IEND;
// `level` the zlib level 0 to 9 (6, libpng's default, unless given),
// `filter` the row filter, or `all` to let libpng choose one a row among
// the five (its default). Decoded by libpng. Takes no qualities.
extern const Codec png;

// libpng's version, from png_access_version_number(): "1.6.39".
[[nodiscard]] std::string png_library_version();

} // namespace tarvelon::lab::codecs
