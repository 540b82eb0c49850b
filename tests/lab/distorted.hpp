// A photograph distorted by Debian's own tools, as the metrics' reference
// scores were made (tools/install-deps.sh installs them), and crops of it.
#pragma once

#include "imageio/picture.hpp"

#include <filesystem>
#include <string>

namespace labtest {

// The picture at `photo` through `how`: "jpeg Q" (cjpeg -quality Q, then
// djpeg), "webp Q" (cwebp -q Q, then dwebp), "blur 0xS" (ImageMagick's
// -blur), or anything else for the picture itself, read back. Files go in
// `dir`; a missing tool is an exception that names its package.
tarvelon::imageio::Picture distorted(const std::filesystem::path& dir, const std::string& photo,
                                     const std::string& how);

// The picture at `path`, read.
tarvelon::imageio::Picture read_photo(const std::string& path);

// The w x h pixels whose top left corner is (x, y), counted from the top left
// as ImageMagick's -crop does (the buffer holds the bottom row first).
tarvelon::imageio::Picture crop(const tarvelon::imageio::Picture& p, std::uint32_t w, std::uint32_t h,
                                std::uint32_t x, std::uint32_t y);

} // namespace labtest
