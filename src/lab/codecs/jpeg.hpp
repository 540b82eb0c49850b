#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libjpeg-turbo: encoded through libjpeg's API as cjpeg -baseline -quality q
// encodes (baseline quantisation tables, the accurate integer DCT), chroma
// 4:2:0 unless `subsampling` says otherwise, sequential unless `progressive`,
// the standard Huffman tables unless `optimize`; decoded through TurboJPEG
// with the accurate DCT and fancy upsampling (djpeg's defaults). Both ways
// in the scheme's layout too (Codec::encode_picture), which libjpeg-turbo
// reads and writes itself.
extern const Codec jpeg;

// libjpeg-turbo's version as compiled against ("2.1.5, compile-time"): the
// TurboJPEG API has no call that gives it at run time.
[[nodiscard]] std::string jpeg_library_version();

} // namespace tarvelon::lab::codecs
