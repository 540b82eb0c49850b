/*
 * One parser serves both a C stream and a string, each wrapped in a small source with peek() and
 * take(). It looks at a character before consuming it, so the one that ends the digits is not
 * lost.
 */
#include "console/input.hpp"

namespace tarvelon::console {
namespace {

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Source: peek() gives the next character or EOF, take() consumes it.
template <typename Source>
std::optional<std::uint32_t> decimal(Source& in)
{
    while (is_space(in.peek()))
        in.take();
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.take();
    }
    if (!is_digit(in.peek()))
        return std::nullopt;
    std::uint32_t value = 0; // unsigned: wraps modulo 2^32 by definition
    while (is_digit(in.peek())) {
        // "4294967297" ends as 1, and "-1" as 4294967295.
        value = value * 10u + static_cast<std::uint32_t>(in.peek() - '0');
        in.take();
    }
    return negative ? 0u - value : value;
}

struct StreamSource {
    std::FILE* f;
    int peek()
    {
        const int c = std::getc(f);
        if (c != EOF)
            std::ungetc(c, f);
        return c;
    }
    void take() { std::getc(f); }
};

struct TextSource {
    const char* p;
    // The closing zero reads as EOF, neither space nor digit, so parsing stops there; the cast
    // keeps bytes above 127 from going negative and passing for EOF.
    int peek() const { return *p ? static_cast<unsigned char>(*p) : EOF; }
    void take() { ++p; }
};

} // namespace

std::optional<std::uint32_t> read_decimal(std::FILE* in)
{
    StreamSource src{in};
    return decimal(src);
}

std::optional<std::uint32_t> parse_decimal(const char* text)
{
    TextSource src{text};
    return decimal(src);
}

} // namespace tarvelon::console
