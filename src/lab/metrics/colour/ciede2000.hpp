// CIEDE2000 colour difference of two pictures in the codec's layout (3 bytes
// a pixel, B G R): each pixel from sRGB (its exact transfer function) through
// CIE XYZ to CIELAB with the D65 white, the CIE 2000 formula with kL = kC =
// kH = 1 between the two, averaged over the pixels. The constants are the
// ones scikit-image's rgb2lab and deltaE_ciede2000 use (docs/lab.md).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvelon::lab {

struct Lab {
    double l, a, b;
};

// One 8-bit sRGB colour in CIELAB.
[[nodiscard]] Lab srgb_to_lab(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Delta E 2000 between two CIELAB colours; 0 for equal ones.
[[nodiscard]] double delta_e2000(const Lab& x, const Lab& y);

// The mean over the pixels; 0 for identical pictures. The result does not
// depend on the threads.
[[nodiscard]] double ciede2000(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                               std::uint32_t w, std::uint32_t h, unsigned threads = 1);

} // namespace tarvelon::lab
