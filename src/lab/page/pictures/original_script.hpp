// An original picture's file as a script the report page loads when it makes
// a scheme row's picture: a page opened from the file system may not read the
// pixels of a picture file (they would taint its canvas), but a script of
// its own folder may hand it the file's bytes, which it then decodes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvelon::lab::page {

// `schemeOriginal(PICTURE, "BASE64 OF FILE");`, which scheme.js defines.
[[nodiscard]] std::string original_script(std::size_t picture, std::span<const std::uint8_t> file);

} // namespace tarvelon::lab::page
