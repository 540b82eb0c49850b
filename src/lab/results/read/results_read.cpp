/*
 * Turns the text of a results file into Results, or into one Error at the first thing found wrong.
 * read_file loads the whole file, chooses a parser by the format given, the name or the first
 * character, and hands over the text. The two JSON parsers build their records through to_record
 * and finish with same_columns, which also fills Results::columns; the CSV parser takes its
 * columns from the header line instead. Values stay text throughout: number and strings interpret
 * one later, when a caller asks.
 */
#include "lab/results/read/results_read.hpp"

#include "lab/json/parse.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>

namespace tarvelon::lab::results {
namespace {

using Kind = Value::Kind;

std::size_t line_at(std::string_view text, std::size_t offset)
{
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
    return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

Error error_at(const std::string& file, std::string_view text, std::size_t offset, std::string what)
{
    return {file, line_at(text, offset), std::move(what)};
}

// A value as a row holds it: a string's bytes, anything else in the lab's
// JSON form.
Value value_of(const json::Json& v)
{
    // The library's integer, unsigned and floating types all fall to the default and become one
    // kind, number.
    switch (v.type()) {
    case json::Json::value_t::null: return {Kind::null, {}};
    case json::Json::value_t::string: return {Kind::string, v.get<std::string>()};
    case json::Json::value_t::boolean: return {Kind::boolean, json::write(v)};
    case json::Json::value_t::array: return {Kind::array, json::write(v)};
    case json::Json::value_t::object: return {Kind::object, json::write(v)};
    default: return {Kind::number, json::write(v)};
    }
}

// A row object into a record, which starts at `line`.
std::optional<Error> to_record(const json::Json& v, std::size_t line, const std::string& file, const char* what,
                               Record& out)
{
    // `what` is the subject of the message ("a row", "\"lab\""). Fields are appended, so `out` has
    // to come in empty.
    if (!v.is_object())
        return Error{file, line, std::string(what) + " is not a JSON object"};
    out.line = line;
    for (const auto& [key, item] : v.items())
        out.fields.emplace_back(key, value_of(item));
    return std::nullopt;
}

std::vector<std::string> keys(const Record& r)
{
    std::vector<std::string> k;
    for (const auto& f : r.fields)
        k.push_back(f.first);
    return k;
}

// Every row has the first row's columns, in any order: a file that mixes rows
// of two versions of the lab is not one set of results.
std::optional<Error> same_columns(Results& res, const std::string& file)
{
    // A file without rows passes, with its columns left empty.
    if (res.rows.empty())
        return std::nullopt;
    res.columns = keys(res.rows.front());
    const std::set<std::string> want(res.columns.begin(), res.columns.end());
    for (const auto& row : res.rows) {
        const auto k = keys(row);
        const std::set<std::string> have(k.begin(), k.end());
        if (have == want)
            continue;
        // The sets differ, so one of these two loops returns. A missing column is named before an
        // extra one: after a first row {a, b}, a row {a, c} is reported as having no "b".
        for (const auto& c : res.columns)
            if (!have.count(c))
                return Error{file, row.line, "the row has no column \"" + c + "\" (the first row has)"};
        for (const auto& c : k)
            if (!want.count(c))
                return Error{file, row.line, "the row has a column \"" + c + "\" that the first row has not"};
    }
    return std::nullopt;
}

} // namespace

// The pointer is into `fields` and holds until they change.
const Value* Record::find(std::string_view column) const
{
    for (const auto& f : fields)
        if (f.first == column)
            return &f.second;
    return nullptr;
}

std::string Error::message() const
{
    std::string m = file;
    if (line) {
        m += ':';
        m += std::to_string(line);
    }
    m += ": ";
    m += what;
    return m;
}

// Works in two passes: the text is first split into records of fields, then the header and the
// rows' widths are checked. A quoting error anywhere is therefore reported ahead of a bad header.
Read parse_csv(std::string_view text, const std::string& file)
{
    Results res;
    res.format = Format::csv;
    std::vector<std::vector<std::string>> lines; // fields of each record
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    // One record a turn. A line end that closes the text starts no further record, and a last line
    // without one still counts. A blank line is a record of one empty field, which the width check
    // below refuses unless the header has a single column.
    while (i < text.size()) {
        // Kept for each record because a quoted field may hold line ends, so a record's index does
        // not give its line.
        starts.push_back(line_at(text, i));
        std::vector<std::string> fields;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // Remembered so that an unclosed quote is reported where it opens, not at the end
                // of the text, where the search for its partner stops.
                const std::size_t opened = i++;
                for (;;) {
                    if (i == text.size())
                        return error_at(file, text, opened, "a quoted field without its closing quote");
                    if (text[i] == '"') {
                        // A doubled quote stands for one: "a""b" in quotes reads as a"b. The bound
                        // is tested first, since the closing quote may be the text's last byte.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
                // A '\r' ends a field only with '\n' right behind it; a lone one is text, which is
                // refused here but kept in an unquoted field.
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    return error_at(file, text, i, "text after a quoted field's closing quote");
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    if (text[i] == '"')
                        return error_at(file, text, i, "a double quote inside a field not in quotes");
                    field += text[i++];
                }
            }
            fields.push_back(std::move(field));
            // After a comma the loop reads another field even at the end of the text, so "a,"
            // gives two fields, the second empty.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size())
                ++i; // the line's end
            break;
        }
        lines.push_back(std::move(fields));
    }
    res.whole_bytes = text.size();
    if (lines.empty())
        return Error{file, 0, "empty: no header line"};
    res.columns = lines.front();
    std::set<std::string> seen;
    for (const auto& c : res.columns) {
        // A blank first line is a header of one empty name and stops here.
        if (c.empty())
            return Error{file, 1, "the header has an empty column name"};
        // Rows are looked up by name and Record::find returns the first match, so a second column
        // of the same name could not be reached.
        if (!seen.insert(c).second)
            return Error{file, 1, "the header names the column \"" + c + "\" twice"};
    }
    for (std::size_t r = 1; r < lines.size(); ++r) {
        if (lines[r].size() != res.columns.size())
            return Error{file, starts[r],
                         "the row has " + std::to_string(lines[r].size()) + " fields, the header " +
                             std::to_string(res.columns.size())};
        Record rec;
        rec.line = starts[r];
        for (std::size_t c = 0; c < lines[r].size(); ++c)
            rec.fields.emplace_back(res.columns[c], Value{Kind::string, std::move(lines[r][c])});
        res.rows.push_back(std::move(rec));
    }
    return res;
}

Read parse_json(std::string_view text, const std::string& file)
{
    json::Json doc;
    json::Place place;
    if (auto f = json::parse(text, doc, &place))
        return Error{file, f->line, f->what};
    Results res;
    res.format = Format::json;
    res.whole_bytes = text.size();
    const json::Json* rows = &doc;
    const json::Place* rows_place = &place;
    if (doc.is_object()) {
        // Stays null until the key turns up, which is how a missing "rows" is noticed after the
        // loop.
        rows = nullptr;
        std::size_t i = 0;
        for (const auto& [key, v] : doc.items()) {
            // Places are paired with keys by position, so `i` has to advance for every key,
            // whichever branch it takes.
            const json::Place& at = place.items[i++];
            if (key == "rows") {
                rows = &v;
                rows_place = &at;
            } else if (key == "lab") {
                Record lab;
                if (auto e = to_record(v, at.line, file, "\"lab\"", lab))
                    return *e;
                res.lab = std::move(lab);
            } else {
                return Error{file, at.line, "\"" + key + "\": a results object holds only \"lab\" and \"rows\""};
            }
        }
        if (!rows)
            return Error{file, place.line, "a results object without \"rows\""};
    }
    // Also catches a document that is neither an object nor an array, as `rows` then still points
    // at the whole of it.
    if (!rows->is_array())
        return Error{file, rows_place->line, "the rows are not a JSON array"};
    for (std::size_t i = 0; i < rows->size(); ++i) {
        Record rec;
        if (auto e = to_record((*rows)[i], rows_place->items[i].line, file, "a row", rec))
            return *e;
        res.rows.push_back(std::move(rec));
    }
    if (auto e = same_columns(res, file))
        return *e;
    return res;
}

Read parse_json_lines(std::string_view text, const std::string& file)
{
    Results res;
    res.format = Format::json_lines;
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        // Lines are parsed one by one, so errors carry `number`, the line within the file. With
        // "{}\n{}\n{" two rows are read, torn_line is 3 and whole_bytes is 6.
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Every line is written with its end at once: one without it is
            // the part of a line that a kill cut short.
            res.torn_line = number;
            break;
        }
        json::Json n;
        if (auto f = json::parse(text.substr(start, end - start), n))
            return Error{file, number, f->what};
        const bool header = number == 1 && n.is_object() && n.contains("journal");
        Record rec;
        if (auto e = to_record(n, number, file, header ? "the header" : "a row", rec))
            return *e;
        if (header)
            res.lab = std::move(rec);
        else
            res.rows.push_back(std::move(rec));
        start = end + 1;
        // Moved on only once the line has been accepted, so a torn tail stays outside the count.
        res.whole_bytes = start;
    }
    if (auto e = same_columns(res, file))
        return *e;
    return res;
}

namespace {

std::optional<Error> slurp(const std::string& path, std::string& text)
{
    // Binary mode keeps '\r' and makes whole_bytes match the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{path, 0, std::string("cannot open: ") + std::strerror(errno)};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return Error{path, 0, std::string("cannot read: ") + std::strerror(errno)};
    return std::nullopt;
}

} // namespace

Read read_file(const std::string& path, Format format)
{
    std::string text;
    if (auto e = slurp(path, text))
        return *e;
    switch (format) {
    case Format::csv: return parse_csv(text, path);
    case Format::json: return parse_json(text, path);
    case Format::json_lines: break;
    }
    return parse_json_lines(text, path);
}

Read read_file(const std::string& path)
{
    std::string text;
    if (auto e = slurp(path, text))
        return *e;
    // The comparison is case-sensitive: "A.CSV" is judged by its first character instead.
    auto ends_with = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends_with(".csv"))
        return parse_csv(text, path);
    if (ends_with(".jsonl"))
        return parse_json_lines(text, path);
    if (ends_with(".json"))
        return parse_json(text, path);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '[')
        return parse_json(text, path);
    // A journal opens with '{' too. One whose single line is a row fails as a results object
    // because of its keys, and is then read as JSON lines. When both readings fail, the error
    // returned is that of the JSON lines.
    if (first != std::string::npos && text[first] == '{') {
        Read whole = parse_json(text, path);
        return std::holds_alternative<Results>(whole) ? whole : parse_json_lines(text, path);
    }
    // An empty file arrives here as well and gets the CSV parser's error about its header.
    return parse_csv(text, path);
}

std::optional<double> number(const Value& v)
{
    if (v.kind != Kind::number && v.kind != Kind::string)
        return std::nullopt;
    // Checked first because from_chars also accepts "inf" and "nan", which are not JSON numbers.
    if (!json::number_syntax(v.text))
        return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
    // "1e999" has valid syntax but fits no double, so it gives nothing rather than an infinity.
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    return end == v.text.data() + v.text.size() ? std::optional(d) : std::nullopt;
}

// The array was kept as text, so it is parsed again here. One item that is not a string spoils the
// whole; an empty array gives an empty vector, not nullopt.
std::optional<std::vector<std::string>> strings(const Value& v)
{
    json::Json n;
    if (v.kind != Kind::array || json::parse(v.text, n) || !n.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : n) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace tarvelon::lab::results
