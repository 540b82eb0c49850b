#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libjpeg-turbo through its TurboJPEG API: baseline JPEG at the given quality,
// chroma 4:2:0, the accurate integer DCT both ways, fancy upsampling when
// decoding (djpeg's defaults).
extern const Codec jpeg;

// libjpeg-turbo's version as compiled against ("2.1.5, compile-time"): the
// TurboJPEG API has no call that gives it at run time.
[[nodiscard]] std::string jpeg_library_version();

} // namespace tarvelon::lab::codecs
