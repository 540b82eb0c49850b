// One small interface in front of each real codec: encode a picture to bytes
// with the codec's own library, decode the bytes back with it. Each codec
// lives in a file pair of its own; registry.hpp lists them.
#pragma once

#include "imageio/picture.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab::codecs {

// Pixels as codecs take them: top row first, R G B, 8 bits a sample, no
// padding. The scheme's pictures run bottom row first in B G R; to_rgb and
// from_rgb are the one place that turns one into the other.
struct RgbImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // 3 * width * height
};

[[nodiscard]] RgbImage to_rgb(const imageio::Picture& pic);
[[nodiscard]] imageio::Picture from_rgb(const RgbImage& image);

struct Encoded {
    std::vector<std::uint8_t> bytes; // the whole file, as the codec's tools write it
    std::string error;               // empty when it worked: what the library said otherwise
};

struct Decoded {
    RgbImage image;
    std::string error;
};

struct Codec {
    const char* name;      // as on the command line: "jpeg"
    const char* extension; // of a kept file: "jpg"
    // `quality` is 0..100, higher is better; each codec documents its mapping.
    Encoded (*encode)(const RgbImage& image, int quality);
    Decoded (*decode)(std::span<const std::uint8_t> bytes);
};

} // namespace tarvelon::lab::codecs
