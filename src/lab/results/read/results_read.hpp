// Reading the lab's results back: its CSV (a header line, then one line a
// row), its JSON (an array of row objects, or an object {"lab": {...}, "rows":
// [...]} whose "lab" says what wrote it) and its journals (JSON lines: an
// optional header object, then one row object a line, the last line possibly
// torn by a kill). Rows come back keyed by column name, whatever the columns
// are: the reader knows no column, so a column added to the lab's rows needs
// nothing here.
//
// The reader is strict (a malformed file is an error naming the file, the
// line and what is wrong, never a partial result) except for the one thing a
// journal is allowed: a last line that a kill cut short, which is dropped and
// reported. JSON is read through nlohmann's parser with the lab's checks
// (lab/json/parse.hpp); CSV by the reader here, which says where a field's
// quotes go wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvelon::lab::results {

// One value of a row as its file holds it. A string's text is its bytes
// (escapes resolved, the lab's \xHH included: lab/json/json.hpp); a
// number's, a boolean's, an array's or an object's is its JSON text in the
// lab's layout (json::write: a file the lab wrote has it as written); null's
// is empty. CSV fields are strings as written (an empty field is an empty
// string).
struct Value {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    std::string text;

    friend bool operator==(const Value&, const Value&) = default;
};

struct Record {
    std::vector<std::pair<std::string, Value>> fields; // in the file's order
    std::size_t line = 0; // where the row starts in its file, from 1

    // The value of a column; nullptr when the row has none of that name.
    [[nodiscard]] const Value* find(std::string_view column) const;
};

enum class Format { csv, json, json_lines };

struct Results {
    Format format = Format::csv;
    // The columns in the order of the CSV's header or of the first row's keys.
    std::vector<std::string> columns;
    std::vector<Record> rows;
    // JSON's "lab" object, or a journal's header line: the fields of what
    // wrote the file (nested values kept as their JSON text).
    std::optional<Record> lab;
    // A journal whose last line was cut short: the line's number; the line is
    // not among the rows.
    std::optional<std::size_t> torn_line;
    // Bytes of the file up to the end of its last whole line (a journal's
    // place to go on appending from).
    std::size_t whole_bytes = 0;
};

struct Error {
    std::string file;
    std::size_t line = 0; // from 1; 0 when the failure is not at a line
    std::string what;

    // "FILE:LINE: WHAT", or "FILE: WHAT".
    [[nodiscard]] std::string message() const;
};

using Read = std::variant<Results, Error>;

// The text of a file, named `file` in errors.
[[nodiscard]] Read parse_csv(std::string_view text, const std::string& file);
[[nodiscard]] Read parse_json(std::string_view text, const std::string& file);
// A first line that is an object with a "journal" key is the header (in
// Results::lab), every other line a row.
[[nodiscard]] Read parse_json_lines(std::string_view text, const std::string& file);

// Reads a file in the format its name says (.csv, .json, .jsonl), or, for
// another name, in the format its first character says: '[' JSON, '{' JSON
// when the whole file is one object, else JSON lines, anything else CSV.
[[nodiscard]] Read read_file(const std::string& path);
// Reads a file in the format given, whatever its name.
[[nodiscard]] Read read_file(const std::string& path, Format format);

// A value as a number: a JSON number, or a CSV field that is a whole decimal
// number in JSON's syntax; nullopt otherwise (null, an empty field).
[[nodiscard]] std::optional<double> number(const Value& v);

// An array of strings (a journal header's pictures), item by item; nullopt
// for anything else.
[[nodiscard]] std::optional<std::vector<std::string>> strings(const Value& v);

} // namespace tarvelon::lab::results
