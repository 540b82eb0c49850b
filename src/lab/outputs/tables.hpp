// The BD table and the mean curves as the commands write them: the form a
// file's name says, and the table's settings from the command line's names.
#pragma once

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/cli/command.hpp"
#include "lab/run/evaluate.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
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
// `bd` reads a results file), made before any file is written. A BD table
// the rows cannot give is said, and `failed`; the mean curves are made still.
struct RowTables {
    std::optional<bd::Table> bd;
    std::optional<summary::Summary> means;
    bool failed = false;
};
[[nodiscard]] RowTables row_tables(const std::vector<PairReport>& rows, const TableFiles& files);
// Writes what row_tables made; false when a file could not be written (said).
[[nodiscard]] bool write_row_tables(const RowTables& tables, const TableFiles& files);

// A results file (the lab's CSV or JSON) read whole; nothing, and said in
// one line naming the file, when it cannot be read or is not the lab's.
[[nodiscard]] std::optional<results::Results> read_results(const std::string& path);

// A table command's end: its CSV and JSON forms into the files given, then
// its text on standard output (after the files: a reader that goes away
// costs only the text); the command's status.
struct TableForms {
    std::string csv, json, text;
};
[[nodiscard]] int write_table(const std::string& csv_file, const std::string& json_file, const TableForms& t);

// bd's and matched's body once their options are checked: the results file
// read, its table made (`make` gives it or the line why there is none, said
// after the file's name), its forms written and printed.
template <class Table, class Make, class Forms>
[[nodiscard]] int results_table(const std::string& path, const std::string& csv_file, const std::string& json_file,
                                Make make, Forms forms)
{
    const auto records = read_results(path);
    if (!records)
        return status_input;
    const std::variant<Table, std::string> made = make(*records);
    if (const auto* why = std::get_if<std::string>(&made)) {
        say(path + ": " + *why);
        return status_input;
    }
    return write_table(csv_file, json_file, forms(std::get<Table>(made)));
}

} // namespace tarvelon::lab::commands
