// The lab's layout of a JSON value, and its form of strings that are not
// UTF-8 (json.hpp).
#include "lab/json/json.hpp"

#include <cmath>
#include <cstdio>

namespace tarvelon::lab::json {
namespace {

// The length of the well-formed UTF-8 sequence at s[i], 0 for none.
std::size_t sequence(std::string_view s, std::size_t i)
{
    // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would come
    // out negative.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = at(i);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF; // the second byte's range: no overlong form, no surrogate
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : lo;
        hi = c == 0xED ? 0x9F : hi;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : lo;
        // The remaining first bytes cannot start a sequence.
        hi = c == 0xF4 ? 0x8F : hi;
    } else {
        return 0;
    }
    // The length is checked first, so the reads after it stay inside `s`. For F4 the limit of 8F
    // on the second byte keeps the code point at or below U+10FFFF.
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return n;
}

// Upper case only, -1 for anything else: \xe9 is therefore ordinary text, not a written byte.
int hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "\x" and two upper-case hex digits at s[i]: a byte in the written form.
bool escape_at(std::string_view s, std::size_t i)
{
    return i + 3 < s.size() && s[i] == '\\' && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0;
}

bool holds_escape(std::string_view s)
{
    for (std::size_t i = s.find("\\x"); i != std::string_view::npos; i = s.find("\\x", i + 1))
        if (escape_at(s, i))
            return true;
    return false;
}

void byte_escape(std::string& out, unsigned char b, std::string_view prefix = "\\x")
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += prefix;
    out += digits[b >> 4];
    out += digits[b & 15];
}

// Escaping comes first because dump() throws on a string that is not valid UTF-8. dump() then adds
// the quotes and doubles the backslash of each \xHH.
std::string string_text(std::string_view s)
{
    return Json(escape_bytes(s)).dump();
}

// Appends `v` to `out`, calling itself for items. `key` is the name `v` has in its object, empty
// for the top value and for array items, so a style with a `lined_key` matches only a named array.
void put(std::string& out, const Json& v, const Style& s, int depth, std::string_view key)
{
    const char* sep = s.spaced ? ", " : ",";
    switch (v.type()) {
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        // JSON has no form for infinities or NaN.
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        char b[64];
        // 0.1 comes out as 0.10000000000000001 at 17 digits and as 0.1 at 3. A whole double such
        // as 2.0 is written as 2, so it reads back as an integer.
        std::snprintf(b, sizeof b, "%.*g", s.digits, d);
        out += b;
        return;
    }
    case Json::value_t::string:
        out += string_text(v.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        const bool lined = depth == s.lined_depth && (s.lined_key.empty() || key == s.lined_key);
        out += '[';
        std::size_t i = 0;
        for (const auto& item : v) {
            if (lined)
                out.append(i ? ",\n" : "\n").append(s.indent);
            else if (i)
                out += sep;
            put(out, item, s, depth + 1, {});
            ++i;
        }
        // An empty lined array gets its line end only if the style asks for it.
        if (lined && (i || s.lined_when_empty))
            out += '\n';
        out += ']';
        return;
    }
    case Json::value_t::object: {
        // The first member stays on the line of the opening brace; each later one starts a new
        // line.
        const bool lined = depth == 0 && s.members_lined;
        out += '{';
        bool first = true;
        for (const auto& [k, item] : v.items()) {
            if (!first)
                out += lined ? ",\n" : sep;
            first = false;
            out += string_text(k);
            out += s.spaced ? ": " : ":";
            put(out, item, s, depth + 1, k);
        }
        out += lined ? "\n}" : "}";
        return;
    }
    // Null itself lands here too, along with the types JSON text cannot carry.
    default:
        out += "null";
    }
}

} // namespace

bool valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequence(s, i);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

std::string escape_bytes(std::string_view raw)
{
    // Ordinary strings pass through unchanged; the loop below runs only when something must be
    // escaped.
    if (valid_utf8(raw) && !holds_escape(raw))
        return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        // Only the backslash is replaced, and the loop goes on at the x. The text \xE9 becomes
        // \x5CxE9, which unescape_bytes() turns back into a backslash followed by xE9, not into
        // the byte E9.
        if (escape_at(raw, i)) {
            byte_escape(out, '\\');
            ++i;
            continue;
        }
        const std::size_t n = sequence(raw, i);
        if (!n) {
            byte_escape(out, static_cast<unsigned char>(raw[i++]));
            continue;
        }
        out.append(raw.substr(i, n));
        i += n;
    }
    return out;
}

// Unlike escape_bytes(), leaves any \xHH already in the text alone, so it can be run over whole
// JSON text.
std::string escape_invalid(std::string_view text, std::string_view prefix)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence(text, i);
        if (!n) {
            byte_escape(out, static_cast<unsigned char>(text[i++]), prefix);
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string unescape_bytes(std::string_view written)
{
    if (written.find("\\x") == std::string_view::npos)
        return std::string(written);
    std::string out;
    for (std::size_t i = 0; i < written.size();) {
        if (escape_at(written, i)) {
            // For \xE9 this is 14 * 16 + 9 = 233. The result is not scanned again, so a backslash
            // restored from \x5C cannot start a new escape.
            out += static_cast<char>(hex(written[i + 2]) * 16 + hex(written[i + 3]));
            i += 4;
        } else {
            out += written[i++];
        }
    }
    return out;
}

std::string write(const Json& v, const Style& style)
{
    std::string out;
    put(out, v, style, 0, {});
    return out;
}

std::string write_rows(const Json& rows)
{
    Style style;
    // Depth 0 is the outer array itself, so two rows give an opening bracket, two indented lines
    // and a closing bracket on its own line.
    style.lined_depth = 0;
    style.indent = " ";
    style.lined_when_empty = false;
    return write(rows, style) + "\n";
}

} // namespace tarvelon::lab::json
