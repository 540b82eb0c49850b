// The page's template, style sheet and script, from page.html, page.css and
// page.js and the script files that follow it (CMakeLists.txt), in assets/, built into
// the program so that a report needs nothing beside it.
#pragma once

#include <string_view>

namespace tarvelon::lab::page {

extern const std::string_view html; // with {{name}} slots that render() fills
extern const std::string_view css;
extern const std::string_view js;

} // namespace tarvelon::lab::page
