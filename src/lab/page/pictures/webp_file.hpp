// The report's pictures as lossless WebP files: every pixel as it was, in
// about two thirds of a PNG's bytes, and decoded by the browsers the page
// is for.
#pragma once

#include "imageio/picture.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

// Writes `pic` to `path` as a lossless WebP; a failure names the file and
// libwebp's reason.
[[nodiscard]] imageio::IoResult write_webp(const std::string& path, const imageio::Picture& pic);
// The same file's bytes, in `out`.
[[nodiscard]] imageio::IoResult encode_webp(const imageio::Picture& pic, std::vector<std::uint8_t>& out);

} // namespace tarvelon::lab::page
