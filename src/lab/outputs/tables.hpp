// The BD table and the mean curves as the commands write them: the form a
// file's name says, and the table's settings from the command line's names.
#pragma once

#include "lab/analysis/bd_table.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/run/evaluate.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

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
                                          const std::string& method,
                                          std::size_t resamples = bd::TableOptions{}.resamples);

// The bootstrap's resamples of the BD table's intervals, under the names
// given ("--bd-resamples", or "--resamples,--bd-resamples" for bd): 0 to
// stats::max_resamples, checked by the command line.
void add_resamples_option(CLI::App& cmd, const std::string& names, std::size_t& resamples);

// --bd FILE, --summary FILE and the BD table's settings, as sweep and merge
// take them.
struct TableFiles {
    std::string bd, summary;
    std::string bd_anchor = "jpeg", bd_metric = "psnr", bd_method = "pchip";
    std::size_t bd_resamples = bd::TableOptions{}.resamples;
};
void add_table_options(CLI::App& cmd, TableFiles& files);

// The BD table and the mean curves of the rows, as their JSON says them (as
// `bd` reads a results file), made before any file is written; nothing (and
// said) when the BD table cannot be made.
struct RowTables {
    std::optional<bd::Table> bd;
    std::optional<summary::Summary> means;
};
[[nodiscard]] std::optional<RowTables> row_tables(const std::vector<PairReport>& rows, const TableFiles& files);
// Writes what row_tables made; false when a file could not be written (said).
[[nodiscard]] bool write_row_tables(const RowTables& tables, const TableFiles& files);

} // namespace tarvelon::lab::commands
