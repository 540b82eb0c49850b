/*
 * Turns result rows into BD tables and mean curves and writes them as CSV or JSON, the form
 * following from the file's name. Rows fresh from a run go through row_tables, which computes in
 * memory, and then write_row_tables, which writes what was made; rows from a file enter through
 * read_results and leave through write_table. The options' names for metric and method become enum
 * values without a second test, so the command line's checks have to come first.
 */
#include "lab/outputs/tables.hpp"

#include "lab/cli/command.hpp"
#include "lab/outputs/files.hpp"
#include "lab/results/results.hpp"
#include "lab/results/read/results_read.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <variant>

namespace tarvelon::lab::commands {

std::optional<TableForm> table_form(const std::string& option, const std::string& path)
{
    // Only this copy is lowered; the message below shows the path as typed. The lambda takes
    // unsigned char because std::tolower is undefined for the negative values a plain char can
    // hold.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto ends = [&](const std::string& tail) {
        // Strictly longer, so a bare ".csv" does not count. "Out.CSV" has 7 characters: the
        // compare starts at 7 - 4 = 3 and finds ".csv". The size test also keeps that subtraction
        // from wrapping below zero.
        return lower.size() > tail.size() &&
               lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends(".csv"))
        return TableForm::csv;
    if (ends(".json"))
        return TableForm::json;
    say(option + " " + path + ": the name must end in .csv or .json");
    return std::nullopt;
}

std::string bd_file(const bd::Table& t, TableForm form)
{
    return form == TableForm::json ? bd::table_json(t) : bd::table_csv(t);
}

std::string summary_file(const summary::Summary& s, TableForm form)
{
    return form == TableForm::json ? summary::summary_json(s) : summary::summary_csv(s);
}

std::vector<std::string> bd_method_names()
{
    std::vector<std::string> names;
    // --bd-method accepts exactly this list, so a method left out here is refused on the command
    // line even if parse_method knows it.
    for (const bd::Method m : {bd::Method::pchip, bd::Method::akima, bd::Method::cubic})
        names.emplace_back(bd::method_name(m));
    return names;
}

bd::TableOptions bd_options(const std::string& anchor, const std::string& metric, const std::string& method,
                            std::size_t resamples)
{
    bd::TableOptions o;
    o.resamples = resamples;
    o.anchor = anchor;
    // Both parse results are dereferenced untested: the two names must be ones the parsers know.
    o.metric = *bd::parse_metric(metric);
    o.method = *bd::parse_method(method);
    return o;
}

void add_resamples_option(CLI::App& cmd, const std::string& names, std::size_t& resamples)
{
    // CLI11 keeps a reference to resamples and fills it while parsing, so the caller's variable
    // must live until then.
    cmd.add_option(names, resamples,
                   "Bootstrap resamples of the pictures for the BD means' 95 % intervals (default 10000, 0: none)")
        ->check(CLI::Range(std::size_t{0}, stats::max_resamples));
}

void add_table_options(CLI::App& cmd, TableFiles& f)
{
    cmd.add_option("--bd", f.bd, "Write the BD table of every codec and the scheme against --bd-anchor (.csv or .json)");
    cmd.add_option("--bd-anchor", f.bd_anchor,
                   "The BD table's anchor: scheme, or a setting named with its keys as its rows are (default "
                   "jpeg; e.g. \"jpeg subsampling=444\")");
    cmd.add_option("--bd-metric", f.bd_metric, "The BD table's quality axis (default psnr)")
        ->check(CLI::IsMember(bd::metric_names()));
    cmd.add_option("--bd-method", f.bd_method, "The BD table's interpolation: pchip (default), akima, cubic")
        ->check(CLI::IsMember(bd_method_names()));
    add_resamples_option(cmd, "--bd-resamples", f.bd_resamples);
    cmd.add_option("--summary", f.summary,
                   "Write the mean curves: per codec and setting, the mean over the pictures (.csv or .json)");
}

RowTables row_tables(const std::vector<PairReport>& rows, const TableFiles& f)
{
    RowTables t;
    if (f.bd.empty() && f.summary.empty())
        return t;
    // Parsed once for both tables. The std::get below throws if the text does not parse, so
    // json_array and parse_json have to stay in step.
    const results::Read read = results::parse_json(json_array(rows), "the rows");
    const auto& records = std::get<results::Results>(read);
    if (!f.bd.empty()) {
        auto made = bd::table(records, bd_options(f.bd_anchor, f.bd_metric, f.bd_method, f.bd_resamples));
        if (const auto* why = std::get_if<std::string>(&made)) {
            say("--bd: " + *why);
            t.failed = true;
        } else {
            t.bd = std::get<bd::Table>(std::move(made));
        }
    }
    if (!f.summary.empty())
        t.means = summary::mean_curves(records);
    return t;
}

// RowTables::failed is not looked at: without a BD table the --bd file is skipped and the result
// can still be true, so a caller has to test both.
bool write_row_tables(const RowTables& t, const TableFiles& f)
{
    bool written = true;
    // write_text stands left of && so that a failed BD file does not keep the summary from being
    // tried.
    if (t.bd)
        written = write_text(f.bd, bd_file(*t.bd, *table_form("--bd", f.bd))) && written;
    if (t.means)
        written = write_text(f.summary, summary_file(*t.means, *table_form("--summary", f.summary))) && written;
    return written;
}

std::optional<results::Results> read_results(const std::string& path)
{
    results::Read read = results::read_file(path);
    if (const auto* e = std::get_if<results::Error>(&read)) {
        // A file that cannot be read is said as such; one that reads but does
        // not parse is not the lab's results.
        const bool unread = e->line == 0 && e->what.rfind("cannot ", 0) == 0;
        say(unread ? e->message()
                   : path + ": not the lab's results: " +
                         (e->line ? "line " + std::to_string(e->line) + ": " : "") + e->what);
        return std::nullopt;
    }
    return std::get<results::Results>(std::move(read));
}

int write_table(const std::string& csv_file, const std::string& json_file, const TableForms& t)
{
    bool written = true;
    if (!csv_file.empty())
        written = write_text(csv_file, t.csv) && written;
    if (!json_file.empty())
        written = write_text(json_file, t.json) && written;
    // The text is printed even after a file failed, but the failed file decides the status.
    const bool printed = print(t.text);
    if (!written)
        return status_output;
    return printed ? status_done : stdout_failed();
}

} // namespace tarvelon::lab::commands
