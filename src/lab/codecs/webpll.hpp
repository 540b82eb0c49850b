#pragma once

#include "lab/codecs/codec.hpp"

namespace tarvelon::lab::codecs {

// libwebp, lossless (VP8L): `level` 0 (fastest) to 9 (smallest) as cwebp's
// -lossless -z, 6 when not given (cwebp's own default preset). Takes no
// qualities.
extern const Codec webpll;

} // namespace tarvelon::lab::codecs
