// libwebp's encoder and decoder as both WebP codecs use them, the lossy one
// and the lossless one; for the files of this folder only.
#pragma once

#include "lab/codecs/codec.hpp"

#include <webp/encode.h>

namespace tarvelon::lab::codecs {

// The picture imported as RGB (no alpha) and encoded with the configuration,
// every refusal in libwebp's words.
[[nodiscard]] Encoded webp_encode(const RgbImage& image, const WebPConfig& config);
// Decoded to RGB with fancy upsampling, dwebp's default.
[[nodiscard]] Decoded webp_decode(std::span<const std::uint8_t> bytes);

} // namespace tarvelon::lab::codecs
