// The report's Matched section: the tables `tarvelon-lab matched` gives of
// the rows of report --target, per target and codec setting, cell for cell
// its CSV.
#pragma once

#include <string>

namespace tarvelon::lab::page {

// From the rows as results.json holds them, compared with `anchor`; a
// paragraph saying why when there is no table.
[[nodiscard]] std::string matched_html(const std::string& results_json, const std::string& anchor);

} // namespace tarvelon::lab::page
