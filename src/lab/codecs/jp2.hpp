#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// OpenJPEG (libopenjp2) writing a JP2 file, as opj_compress writes a `.jp2`
// output: one quality layer a row. By default a quality q is the layer's
// target PSNR, q dB (opj_compress -q q); `mode=ratio` makes it a compression
// ratio, q : 1 (opj_compress -r q), so that there a higher number is a smaller
// file; 0 in either mode is lossless, and so is ratio 1. RGB through the
// colour transform (opj_compress's default for three components), the 5/3
// wavelet unless `irreversible=1` (9/7, -I), `resolutions` 6 (-n), one tile
// unless `tile` gives a square one (-t N,N), progression LRCP (-p), code
// blocks 64x64 (-b). Decoded through libopenjp2 too. One thread.
extern const Codec jp2;

// opj_version(): "2.5.0".
[[nodiscard]] std::string jp2_library_version();

} // namespace tarvelon::lab::codecs
