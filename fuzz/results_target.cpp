// Fuzz target for the lab's results reader: any bytes read as CSV, as JSON
// and as a journal. Beyond not crashing:
//   - a failure names a line of the text (or none), and says what;
//   - a success gives rows that each have one field for every column, no
//     column twice, a row's line within the text, and a journal's whole part
//     ending at a line end;
//   - each value's number and string-array readings do not crash.
#include "results_target.hpp"

#include "harness.hpp"

#include "lab/results/read/results_read.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace fuzz {

namespace rr = tarvelon::lab::results;

int results_one_input(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    for (const rr::Read& read : {rr::parse_csv(text, "f"), rr::parse_json(text, "f"), rr::parse_json_lines(text, "f")}) {
        if (const auto* e = std::get_if<rr::Error>(&read)) {
            if (e->line > lines || e->what.empty() || e->file != "f")
                broken("an error not at a line of the text", e->message().c_str());
            continue;
        }
        const auto& res = std::get<rr::Results>(read);
        const std::set<std::string> columns(res.columns.begin(), res.columns.end());
        if (columns.size() != res.columns.size())
            broken("a column twice");
        if (res.whole_bytes > size ||
            (res.format == rr::Format::json_lines && res.whole_bytes > 0 && text[res.whole_bytes - 1] != '\n'))
            broken("the whole part does not end at a line end");
        for (const auto& row : res.rows) {
            if (row.fields.size() != res.columns.size() || row.line == 0 || row.line > lines)
                broken("a row without one field a column, or not at a line");
            for (const auto& [name, value] : row.fields) {
                if (!columns.count(name))
                    broken("a field of no column", name.c_str());
                (void)rr::number(value);
                (void)rr::strings(value);
            }
        }
    }
    return 0;
}

} // namespace fuzz
