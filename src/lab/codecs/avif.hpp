#pragma once

#include "lab/codecs/codec.hpp"

#include <string>

namespace tarvelon::lab::codecs {

// libavif with libaom as the AV1 encoder (rav1e or SVT-AV1 with `codec`,
// avifenc -c; each takes `speed` as libavif maps it onto its own presets; SVT
// codes 4:2:0 only) and dav1d as the decoder: 8-bit
// YUV 4:4:4 (avifenc's default for RGB input) or 4:2:0 (`yuv`, avifenc -y),
// BT.601 full range, sRGB primaries and transfer; quality q codes every block
// at the one quantizer (63 * (100 - q) + 50) / 100, 0 (best) to 63 (the
// mapping later avifenc versions give their quality); `speed` 6 unless given
// (avifenc -s and its default); one thread.
extern const Codec avif;

// libavif's version with its AV1 codecs', from avifVersion() and
// avifCodecVersions(): "0.11.1 (aom [enc/dec]:3.6.0 dav1d [dec]:1.0.0)".
[[nodiscard]] std::string avif_library_version();

// The AV1 encoder a `codec` value names, with its version:
// "aom v3.6.0", "rav1e 0.5.1 (v0.5.1)", "svt v1.4.1".
[[nodiscard]] std::string avif_encoder_version(const std::string& name);

// The quantizer a quality maps to.
[[nodiscard]] int avif_quantizer(int quality);

} // namespace tarvelon::lab::codecs
