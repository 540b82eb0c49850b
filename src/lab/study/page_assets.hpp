// The observers' page (assets/study.html, study.css, study.js), built into
// the program by the report's embed.cmake.
#pragma once

#include <string_view>

namespace tarvelon::lab::study::assets {

extern const std::string_view html; // with a {{title}} slot, filled escaped
extern const std::string_view css;
extern const std::string_view js;

} // namespace tarvelon::lab::study::assets
