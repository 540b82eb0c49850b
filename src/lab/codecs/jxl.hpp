#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libjxl: quality 100 is lossless (modular); below it, VarDCT at the
// Butteraugli distance cjxl's -q gives (0.1 + 0.09 * (100 - q) from 30 up,
// 6.4 + 2.5^((30 - q) / 5) / 6.25 below). libjxl takes distances up to 25,
// so qualities 0 to 4 fail their rows, as cjxl refuses them. `effort` as
// cjxl's -e, 7 unless given; sRGB. Decoded to 8-bit sRGB.
extern const Codec jxl;

// libjxl's encoder version, from JxlEncoderVersion(): "0.7.0".
[[nodiscard]] std::string jxl_library_version();

// The distance a quality maps to (0 for lossless), above 25 for qualities below 5.
[[nodiscard]] double jxl_distance(int quality);

} // namespace tarvelon::lab::codecs
