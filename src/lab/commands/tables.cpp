/*
 * Chooses between CSV and JSON by a file name's ending, renders tables in the chosen form, and
 * turns option names into BD table settings. The form table_form returns is what bd_file and
 * summary_file take.
 */
#include "lab/commands/tables.hpp"

#include "lab/commands/command.hpp"

#include <algorithm>
#include <cctype>

namespace tarvelon::lab::commands {

std::optional<TableForm> table_form(const std::string& option, const std::string& path)
{
    std::string lower = path;
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto ends = [&](const std::string& tail) {
        // Strictly longer, so a bare ".csv" is refused while "a.CSV" passes.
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
    // Listed by hand: a new method must be added here too.
    for (const bd::Method m : {bd::Method::pchip, bd::Method::akima, bd::Method::cubic})
        names.emplace_back(bd::method_name(m));
    return names;
}

bd::TableOptions bd_options(const std::string& anchor, const std::string& metric, const std::string& method)
{
    bd::TableOptions o;
    o.anchor = anchor;
    // Dereferenced unchecked, so both names must already be ones the parsers know.
    o.metric = *bd::parse_metric(metric);
    o.method = *bd::parse_method(method);
    return o;
}

} // namespace tarvelon::lab::commands
