#pragma once

#include "lab/codecs/codec.hpp"

namespace tarvelon::lab::codecs {

// libpng, lossless: 8-bit RGB, no other chunk than IHDR, IDAT and IEND;
// `level` the zlib level 0 to 9 (6, libpng's default, unless given),
// `filter` the row filter, or `all` to let libpng choose one a row among
// the five (its default). Decoded by libpng. Takes no qualities.
extern const Codec png;

} // namespace tarvelon::lab::codecs
