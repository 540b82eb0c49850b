// The report's BD table: each codec and the scheme against an anchor in a
// metric, as the mean of the pictures' values and between the mean curves;
// each picture's row folded away below. Every anchor and metric is computed,
// the page showing the pair chosen (jpeg, or without jpeg rows the first
// codec, in PSNR, at first).
#pragma once

#include <string>

namespace tarvelon::lab::page {

// From the rows as results.json holds them; a paragraph saying why when
// there is no table.
[[nodiscard]] std::string bd_html(const std::string& results_json);

} // namespace tarvelon::lab::page
