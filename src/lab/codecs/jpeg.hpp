#pragma once

#include "lab/codecs/codec.hpp"

namespace tarvelon::lab::codecs {

// libjpeg-turbo through its TurboJPEG API: baseline JPEG at the given quality,
// chroma 4:2:0, the accurate integer DCT both ways, fancy upsampling when
// decoding (djpeg's defaults).
extern const Codec jpeg;

} // namespace tarvelon::lab::codecs
