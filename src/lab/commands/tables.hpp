// The BD table and the mean curves as the commands write them: the form a
// file's name says, and the table's settings from the command line's names.
#pragma once

#include "lab/bd_table.hpp"
#include "lab/summary.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

enum class TableForm { csv, json };

// A name ending in .csv or .json (any case) says the form; any other name is
// said (the option's name first) and gives nothing.
[[nodiscard]] std::optional<TableForm> table_form(const std::string& option, const std::string& path);

[[nodiscard]] std::string bd_file(const bd::Table& t, TableForm form);
[[nodiscard]] std::string summary_file(const summary::Summary& s, TableForm form);

// The names --metric and --method take, for the command line's checks.
[[nodiscard]] std::vector<std::string> bd_method_names();

// --metric and --method as names; the command line has checked them.
[[nodiscard]] bd::TableOptions bd_options(const std::string& anchor, const std::string& metric,
                                          const std::string& method);

} // namespace tarvelon::lab::commands
