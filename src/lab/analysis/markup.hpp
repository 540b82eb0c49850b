// Text for HTML and SVG (XML 1.0) markup, in element content and in quoted
// attributes alike: the SVG plots stand on their own and inside the report.
// Markup is UTF-8: a byte of a name that is not is shown as \xHH, as the
// JSON files write it (lab/json/json.hpp).
#pragma once

#include "lab/json/json.hpp"

#include <string>

namespace tarvelon::lab {

inline std::string escape_markup(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : json::escape_invalid(s, "\\x")) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // As references, so that attribute values keep them as they are.
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default:
            // The other control characters are not allowed in XML 1.0 at all.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

} // namespace tarvelon::lab
