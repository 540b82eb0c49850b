/*
 * Reads result rows from CSV, JSON or JSON lines text into one shape: a list of column names and
 * records of named values, each record knowing the line it starts on. The two JSON readers share a
 * recursive parser that builds a tree and throws a Failure with a byte offset; they catch it and
 * return an Error with a file name and line. The CSV reader has its own scanner and keeps its
 * values as strings, so turning text into a number waits until number() is called. After parsing,
 * the JSON readers check that the rows agree on their columns, while the CSV reader checks field
 * counts against the header. The file readers load the whole text first, then pick a parser by the
 * given format, the path's ending or the first character that is not white space.
 */
#include "lab/results/results_read.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace tarvelon::lab::results {
namespace {

using Kind = Value::Kind;

// Nesting deeper than this is refused rather than recursed into: the lab
// writes two levels, and a hostile file must not exhaust the stack.
constexpr int max_depth = 64;

std::size_t line_at(std::string_view text, std::size_t offset)
{
    // The clamp lets an offset at or past the end stand for the last position, so errors found at
    // the end of the text still get a line.
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
    return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

// JSON's number syntax, which CSV fields are held to as well.
bool number_syntax(std::string_view s)
{
    std::size_t i = 0;
    // Steps over a run of digits and tells whether there was at least one, since JSON wants a
    // digit before the point, after it and in the exponent.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading zero stands alone: for "012" the scan stops at the 1, so the final length check
    // refuses it, while "0.12" goes on to its fraction.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    // Anything left over makes the text no number, so "1.5x" and "1 " are both refused.
    return i == s.size();
}

// A JSON value: scalars with their text, arrays and objects with their parts
// and their source text.
struct Node {
    Kind kind = Kind::null;
    // A string's decoded text, a number or boolean as written, and an array or object as its whole
    // source from bracket to bracket; empty for null.
    std::string text;
    std::vector<Node> items;        // an array's, or an object's values
    std::vector<std::string> keys;  // an object's, one for each of its items
    // Counted from the start of the text the parser was given, which for JSON lines is one line
    // and not the file.
    std::size_t offset = 0;
};

// Thrown by the parser to leave any depth of recursion at once; the functions that start a parser
// catch it. The offset is relative to that parser's own text.
struct Failure {
    std::size_t offset;
    std::string what;
};

// A recursive descent parser over a view, so the text must outlive it. Each reading method starts
// at the cursor and leaves it just past what it read; the cursor never goes beyond the end of the
// text.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Reads exactly one value with white space around it. This is why a file of several JSON lines
    // fails as one document: the second line counts as text after the end.
    Node document()
    {
        Node n = value(0);
        space();
        if (i_ != s_.size())
            fail("text after the end of the JSON value");
        return n;
    }

    // The error is placed at the cursor, so callers that have already stepped past the culprit
    // move the cursor back first.
    [[noreturn]] void fail(std::string what) const { throw Failure{i_, std::move(what)}; }

private:
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    bool take(std::string_view word)
    {
        // Near the end substr() gives a shorter piece, which compares unequal, so no length check
        // is needed. What follows the word is not looked at: in "trueX" the X is refused by
        // whoever reads on.
        if (s_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }

    // The depth is the number of containers around this value. The outermost has 0, so 64 nested
    // containers are read and the 65th is refused.
    Node value(int depth)
    {
        space();
        if (i_ == s_.size())
            fail("the JSON ends where a value should be");
        Node n;
        // Taken after the white space, so errors and row lines point at the value itself and not
        // at a blank line before it.
        n.offset = i_;
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            if (depth >= max_depth)
                fail("nested deeper than " + std::to_string(max_depth) + " levels");
            c == '{' ? object(n, depth) : array(n, depth);
            // The source is kept beside the parsed parts because a record stores only kind and
            // text; strings() parses an array again from it.
            n.text = std::string(s_.substr(n.offset, i_ - n.offset));
        } else if (c == '"') {
            n.kind = Kind::string;
            n.text = string();
        } else if (take("null")) {
            n.kind = Kind::null;
        } else if (take("true") || take("false")) {
            n.kind = Kind::boolean;
            n.text = std::string(s_.substr(n.offset, i_ - n.offset));
        } else {
            std::size_t end = i_;
            // strchr() also finds the terminating zero of its list, so a zero byte in the text
            // would pass as a number character without the second test.
            while (end < s_.size() && std::strchr("+-.0123456789eE", s_[end]) && s_[end] != '\0')
                ++end;
            // The token is cut greedily and then checked as a whole, so "1-2" is reported complete
            // as a bad number and not as a 1 with text after it.
            const std::string_view token = s_.substr(i_, end - i_);
            if (token.empty() || !number_syntax(token))
                fail(token.empty() ? std::string("not a JSON value")
                                   : "'" + std::string(token) + "' is not a JSON number");
            n.kind = Kind::number;
            n.text = std::string(token);
            i_ = end;
        }
        return n;
    }

    void object(Node& n, int depth)
    {
        n.kind = Kind::object;
        ++i_;
        space();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return;
        }
        std::set<std::string> keys;
        for (;;) {
            space();
            if (i_ == s_.size() || s_[i_] != '"')
                fail("a key in double quotes expected");
            const std::size_t at = i_;
            std::string key = string();
            if (!keys.insert(key).second) {
                // Back to the key's opening quote, so the error names the second key's line.
                i_ = at;
                fail("the key \"" + key + "\" twice in one object");
            }
            space();
            if (i_ == s_.size() || s_[i_] != ':')
                fail("':' expected after a key");
            ++i_;
            // Value and key are pushed as a pair, which keeps items[i] the value of keys[i].
            n.items.push_back(value(depth + 1));
            n.keys.push_back(std::move(key));
            space();
            // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is
            // refused.
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return;
            }
            fail("',' or '}' expected in an object");
        }
    }

    void array(Node& n, int depth)
    {
        n.kind = Kind::array;
        ++i_;
        space();
        // The empty array is handled here because the loop below insists on a value, which is also
        // what refuses [1,].
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return;
        }
        for (;;) {
            n.items.push_back(value(depth + 1));
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return;
            }
            fail("',' or ']' expected in an array");
        }
    }

    unsigned hex4()
    {
        // The cursor is at most the text's size, so the subtraction cannot wrap around.
        if (s_.size() - i_ < 4)
            fail("a \\u escape needs four hex digits");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("a \\u escape needs four hex digits");
        }
        return v;
    }

    // Appends a code point as one to four bytes, six bits in each byte after the first: U+00E9
    // gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates must be joined or refused before
    // this call.
    static void utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Expects the cursor on the opening quote and returns the text with its escapes decoded. Bytes
    // outside escapes are copied unchanged, with no check that they are valid UTF-8.
    std::string string()
    {
        ++i_; // the opening quote
        std::string out;
        for (;;) {
            if (i_ == s_.size())
                fail("a string without its closing quote");
            const char c = s_[i_++];
            if (c == '"')
                return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // text beyond ASCII would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                --i_;
                fail("a control character inside a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ == s_.size())
                fail("a string without its closing quote");
            const char e = s_[i_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = hex4();
                // A low surrogate is only valid as the second half of a pair, and the branch below
                // consumes it there; meeting one here means it has no high half.
                if (cp >= 0xDC00 && cp < 0xE000)
                    fail("a \\u escape of a lone low surrogate");
                if (cp >= 0xD800 && cp < 0xDC00) {
                    if (!take("\\u"))
                        fail("a \\u escape of a high surrogate without its low one");
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        fail("a \\u escape of a high surrogate without its low one");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8(out, cp);
                break;
            }
            default:
                --i_;
                fail(std::string("the escape \\") + e + " is not JSON's");
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Turns a byte offset in the whole text into a line number; offsets from a parser that saw only a
// part need that part's start added first.
Error error_at(const std::string& file, std::string_view text, std::size_t offset, std::string what)
{
    return {file, line_at(text, offset), std::move(what)};
}

// A row object into a record; `base` is where the object's text starts in the
// file when it was parsed alone (a journal's line).
std::optional<Error> to_record(const Node& n, std::string_view text, std::size_t base,
                               const std::string& file, const char* what, Record& out)
{
    if (n.kind != Kind::object)
        return error_at(file, text, base + n.offset, std::string(what) + " is not a JSON object");
    out.line = line_at(text, base + n.offset);
    // Nested arrays and objects are flattened to their kind and source text. The fields keep the
    // object's own order, which may differ from row to row.
    for (std::size_t i = 0; i < n.keys.size(); ++i)
        out.fields.emplace_back(n.keys[i], Value{n.items[i].kind, n.items[i].text});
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
    if (res.rows.empty())
        return std::nullopt;
    // The first row sets the column order for the whole result. Without rows the columns stay as
    // they are.
    res.columns = keys(res.rows.front());
    const std::set<std::string> want(res.columns.begin(), res.columns.end());
    for (const auto& row : res.rows) {
        const auto k = keys(row);
        const std::set<std::string> have(k.begin(), k.end());
        if (have == want)
            continue;
        // The sets differ, so one of the two loops finds a column to name: first one the row
        // lacks, then one it has in excess.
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

// Looks a value up by name, since a JSON row's fields need not stand in the order of the columns.
// The pointer leads into this record and lasts only while its fields are unchanged; null means no
// such column.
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

// Splits the whole text into records of fields first, then takes the first as the header and
// checks the others against it. An empty line is a record with one empty field, so it is refused
// under a header of two or more columns.
Read parse_csv(std::string_view text, const std::string& file)
{
    Results res;
    res.format = Format::csv;
    std::vector<std::vector<std::string>> lines; // fields of each record
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < text.size()) {
        // Kept for each record because quoted fields may hold line breaks, so a record's index
        // does not give its line.
        starts.push_back(line_at(text, i));
        std::vector<std::string> fields;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // The opening quote's place is remembered because a missing closing quote is only
                // noticed at the end of the text, perhaps many lines later.
                const std::size_t opened = i++;
                for (;;) {
                    if (i == text.size())
                        return error_at(file, text, opened, "a quoted field without its closing quote");
                    if (text[i] == '"') {
                        // A doubled quote is one quote of the field, so "a""b" in quotes reads as
                        // a"b; a single one closes the field.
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
                // Only a comma, a line end (LF or CRLF) or the end of the text may follow the
                // closing quote.
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    return error_at(file, text, i, "text after a quoted field's closing quote");
            } else {
                // A carriage return ends the field only when a line feed follows; alone it is part
                // of the field.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    if (text[i] == '"')
                        return error_at(file, text, i, "a double quote inside a field not in quotes");
                    field += text[i++];
                }
            }
            fields.push_back(std::move(field));
            // Going round again after a comma, even at the end of the text, gives "a," its second,
            // empty field.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // The scans above stop at a carriage return only before a line feed, so these two
            // steps consume one whole line end. A last line without one is accepted too.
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
        if (c.empty())
            return Error{file, 1, "the header has an empty column name"};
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
        // CSV has no types, so even an empty field or a number is a string value here.
        for (std::size_t c = 0; c < lines[r].size(); ++c)
            rec.fields.emplace_back(res.columns[c], Value{Kind::string, std::move(lines[r][c])});
        res.rows.push_back(std::move(rec));
    }
    return res;
}

// Accepts either a bare array of rows or an object with "rows" and an optional "lab", in either
// order. Other keys are refused.
Read parse_json(std::string_view text, const std::string& file)
{
    Node doc;
    try {
        doc = Parser(text).document();
    } catch (const Failure& f) {
        return error_at(file, text, f.offset, f.what);
    }
    Results res;
    res.format = Format::json;
    res.whole_bytes = text.size();
    // Points into the parsed tree, which therefore has to live until the rows are copied out.
    const Node* rows = &doc;
    if (doc.kind == Kind::object) {
        // Cleared so that an object without "rows" can be told apart after the loop.
        rows = nullptr;
        for (std::size_t i = 0; i < doc.keys.size(); ++i) {
            const std::string& key = doc.keys[i];
            const Node& v = doc.items[i];
            if (key == "rows") {
                rows = &v;
            } else if (key == "lab") {
                Record lab;
                if (auto e = to_record(v, text, 0, file, "\"lab\"", lab))
                    return *e;
                res.lab = std::move(lab);
            } else {
                return error_at(file, text, v.offset,
                                "\"" + key + "\": a results object holds only \"lab\" and \"rows\"");
            }
        }
        if (!rows)
            return Error{file, line_at(text, doc.offset), "a results object without \"rows\""};
    }
    if (rows->kind != Kind::array)
        return error_at(file, text, rows->offset, "the rows are not a JSON array");
    for (const auto& item : rows->items) {
        Record rec;
        if (auto e = to_record(item, text, 0, file, "a row", rec))
            return *e;
        res.rows.push_back(std::move(rec));
    }
    if (auto e = same_columns(res, file))
        return *e;
    return res;
}

// Parses each complete line as a document of its own. A last line without a line end is left out
// and reported by number, not treated as an error; a complete line that does not parse, an empty
// one included, fails the whole read.
Read parse_json_lines(std::string_view text, const std::string& file)
{
    Results res;
    res.format = Format::json_lines;
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Every line is written with its end at once: one without it is
            // the part of a line that a kill cut short.
            res.torn_line = number;
            break;
        }
        const std::string_view line = text.substr(start, end - start);
        Node n;
        try {
            n = Parser(line).document();
        } catch (const Failure& f) {
            // The parser saw this line alone, so its offset is moved by the line's start to find
            // the right line in the file.
            return error_at(file, text, start + f.offset, f.what);
        }
        // Only the first line can be the header, and only with a "journal" key. It is kept apart
        // from the rows, so its keys are not held to their columns.
        const bool header = number == 1 && n.kind == Kind::object &&
                            std::find(n.keys.begin(), n.keys.end(), "journal") != n.keys.end();
        Record rec;
        if (auto e = to_record(n, text, start, file, header ? "the header" : "a row", rec))
            return *e;
        if (header)
            res.lab = std::move(rec);
        else
            res.rows.push_back(std::move(rec));
        start = end + 1;
        // Moved forward only once the line has been accepted, so it always marks the end of the
        // last complete line read.
        res.whole_bytes = start;
    }
    if (auto e = same_columns(res, file))
        return *e;
    return res;
}

namespace {

std::optional<Error> slurp(const std::string& path, std::string& text)
{
    // Binary mode keeps the bytes as they are on disk, so whole_bytes and the offsets count the
    // file's own bytes.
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

// A known ending decides the format, compared with its case. Otherwise the first visible character
// does: '[' means JSON, '{' may be JSON or JSON lines, and anything else, an empty file included,
// goes to the CSV reader.
Read read_file(const std::string& path)
{
    std::string text;
    if (auto e = slurp(path, text))
        return *e;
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
    if (first != std::string::npos && text[first] == '{') {
        // An object could be a whole results file or the first line of a journal, so the stricter
        // whole-document reading is tried first. If both fail, the error returned is that of the
        // JSON lines reader.
        Read whole = parse_json(text, path);
        return std::holds_alternative<Results>(whole) ? whole : parse_json_lines(text, path);
    }
    return parse_csv(text, path);
}

// Strings are accepted because CSV values have no other kind; a JSON string such as "12" therefore
// counts as a number too. Null, booleans and containers give nothing.
std::optional<double> number(const Value& v)
{
    if (v.kind != Kind::number && v.kind != Kind::string)
        return std::nullopt;
    // This check comes first because from_chars() also takes "inf" and "nan", which are not to
    // count as numbers here.
    if (!number_syntax(v.text))
        return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
    // Text with valid syntax can still be beyond a double, as 1e999 is; it gives no value instead
    // of an infinite one.
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    return end == v.text.data() + v.text.size() ? std::optional(d) : std::nullopt;
}

} // namespace tarvelon::lab::results

namespace tarvelon::lab::results {

// Parses the array's kept source again, which also decodes the escapes in its strings. One item of
// another kind voids the whole result, while an empty array gives an empty list, distinct from no
// value.
std::optional<std::vector<std::string>> strings(const Value& v)
{
    if (v.kind != Kind::array)
        return std::nullopt;
    Node n;
    try {
        n = Parser(v.text).document();
    } catch (const Failure&) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& item : n.items) {
        if (item.kind != Kind::string)
            return std::nullopt;
        out.push_back(item.text);
    }
    return out;
}

} // namespace tarvelon::lab::results
