// The report's BD table: each codec and the scheme against jpeg (or, without
// jpeg rows, the first codec), in PSNR, as the mean of the pictures' values
// and between the mean curves; each picture's row folded away below.
#pragma once

#include <string>

namespace tarvelon::lab::page {

// From the rows as results.json holds them; a paragraph saying why when
// there is no table.
[[nodiscard]] std::string bd_html(const std::string& results_json);

} // namespace tarvelon::lab::page
