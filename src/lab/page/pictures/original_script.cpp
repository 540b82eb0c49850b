/*
 * Turns a file's bytes into one line of JavaScript: base64 packs them into text, and
 * original_script wraps that text in a call that also carries the picture's number.
 */
#include "lab/page/pictures/original_script.hpp"

namespace tarvelon::lab::page {
namespace {

std::string base64(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out += digits[(v >> k) & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=": the single byte
    // 0x4D becomes "TQ==".
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += left == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

std::string original_script(std::size_t picture, std::span<const std::uint8_t> file)
{
    // Base64 has no quotes, backslashes or newlines, so the text needs no escaping here.
    return "schemeOriginal(" + std::to_string(picture) + ", \"" + base64(file) + "\");\n";
}

} // namespace tarvelon::lab::page
