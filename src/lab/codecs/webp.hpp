#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libwebp, lossy (VP8): the quality as cwebp's -q, `method` 4 unless given
// (cwebp's -m and its default), chroma 4:2:0 as the format has it, converted
// the plain way unless `sharp_yuv` (cwebp -sharp_yuv); decoded with fancy
// upsampling (dwebp's default). WebP takes at most 16383 pixels a side.
extern const Codec webp;

// libwebp's encoder version, from WebPGetEncoderVersion(): "1.2.4".
[[nodiscard]] std::string webp_library_version();

} // namespace tarvelon::lab::codecs
