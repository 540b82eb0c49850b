#pragma once

#include "lab/codecs/codec.hpp"

namespace tarvelon::lab::codecs {

// libjpeg-turbo: encoded through libjpeg's API as cjpeg -baseline -quality q
// encodes (baseline quantisation tables, the accurate integer DCT), chroma
// 4:2:0 unless `subsampling` says otherwise, sequential unless `progressive`,
// the standard Huffman tables unless `optimize`; decoded through TurboJPEG
// with the accurate DCT and fancy upsampling (djpeg's defaults).
extern const Codec jpeg;

} // namespace tarvelon::lab::codecs
