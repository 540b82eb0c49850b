// The lab's JSON: values are nlohmann's (in the order they were written), and
// every file the lab writes takes the one layout written here: ", " and ": "
// between items (or "," and ":" where a page reads it), numbers in "%.17g"
// (every bit of a double) or fewer digits, and, for a list of rows, each item
// on a line of its own.
//
// A string is the lab's bytes. One that is not valid UTF-8 (a file name of
// raw bytes) is written with each byte that is not part of a well-formed
// UTF-8 sequence as the four characters \xHH (upper-case hex), which every
// JSON reader takes; reading turns every \xHH back into its byte. So that a
// name holding such text itself still reads back as written, a string that
// is not valid UTF-8 or that holds "\x" and two hex digits has the backslash
// of each of those written as \x5C too.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tarvelon::lab::json {

using Json = nlohmann::ordered_json;

struct Style {
    bool spaced = true; // ", " and ": ", or "," and ":"
    int digits = 17;    // a double's significant digits ("%.*g")
    // The array (at this depth from 0, and under this key when one is given)
    // whose items go one a line, after `indent`, its closing bracket on a
    // line of its own.
    int lined_depth = -1;
    std::string_view lined_key{};
    std::string_view indent{};
    bool lined_when_empty = true; // an empty one as "[\n]", else "[]"
    bool members_lined = false;   // the top object's members one a line, and its closing brace
};

// A value as the lab writes it (without a line end). A double that is not
// finite is null.
[[nodiscard]] std::string write(const Json& v, const Style& style = {});

// An array of rows as the lab's table files write it: a row a line after a
// space, "[]" for none, and a line end.
[[nodiscard]] std::string write_rows(const Json& rows);

// A string in the form written (see above), and back.
[[nodiscard]] std::string escape_bytes(std::string_view raw);
[[nodiscard]] std::string unescape_bytes(std::string_view written);
[[nodiscard]] bool valid_utf8(std::string_view s);
// Each byte of `text` that is not part of a well-formed UTF-8 sequence as
// `prefix` and its two hex digits, the rest as it is.
[[nodiscard]] std::string escape_invalid(std::string_view text, std::string_view prefix);

} // namespace tarvelon::lab::json
