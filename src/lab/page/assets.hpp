// The page's template, style sheet and script, from page.html, page.css and
// page.js and the script files that follow it (CMakeLists.txt), in assets/, and
// the codec core's WebAssembly (wasm/), built into
// the program so that a report needs nothing beside it.
#pragma once

#include <string_view>

namespace tarvelon::lab::page {

extern const std::string_view html; // with {{name}} slots that render() fills
extern const std::string_view css;
extern const std::string_view js;
// The codec core as WebAssembly (wasm/entry.cpp), in base64: what the page
// makes the scheme's pictures with.
extern const std::string_view wasm_base64;

} // namespace tarvelon::lab::page
