// What a study shows of a picture: the crop (the same window for all of a
// source's images), and the boosted view of a test image against its source:
// the half-size crop at the middle, its artefacts amplified
// (reference + 2 * (test - reference), clipped, each channel) and zoomed 2x
// with a Lanczos-3 filter. Pure functions of the pixels.
#pragma once

#include "lab/codecs/codec.hpp"

#include <cstdint>

namespace tarvelon::lab::study {

struct Window {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The crop of the given size centred in a picture of that size (the size
// cut to the picture's, and to even numbers so that its half zooms back to it).
[[nodiscard]] Window centred(std::uint32_t width, std::uint32_t height, std::uint32_t crop_w, std::uint32_t crop_h);

[[nodiscard]] codecs::RgbImage crop(const codecs::RgbImage& image, const Window& w);

// v' = clip(v + 2 * (t - v)) for each sample of the two pictures of one size.
[[nodiscard]] codecs::RgbImage amplify(const codecs::RgbImage& reference, const codecs::RgbImage& test);

// Twice the width and height, each channel through a separable Lanczos-3
// filter (sample centres at (i + 0.5) / 2 - 0.5, edges repeated), rounded and
// clipped to 0..255.
[[nodiscard]] codecs::RgbImage zoom2(const codecs::RgbImage& image);

// The middle half (width / 2 x height / 2) of a crop.
[[nodiscard]] Window middle_half(std::uint32_t width, std::uint32_t height);

// The boosted reference (the source's middle half, zoomed) and a boosted test
// image (its middle half amplified against the source's, zoomed), from the
// crops of both.
[[nodiscard]] codecs::RgbImage boosted_reference(const codecs::RgbImage& source_crop);
[[nodiscard]] codecs::RgbImage boosted_test(const codecs::RgbImage& source_crop, const codecs::RgbImage& test_crop);

} // namespace tarvelon::lab::study
