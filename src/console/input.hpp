// Decimal integers as the console's formatted input reads them: white space
// skipped, an optional sign, then digits. What follows the digits stays for
// the next read, so "451 300 0" on one line answers three prompts. A value too
// large for 32 bits wraps modulo 2^32, a negative one becomes its unsigned
// 32-bit form; no number at all (or the end of the input) gives nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tarvelon::console {

std::optional<std::uint32_t> read_decimal(std::FILE* in);
std::optional<std::uint32_t> parse_decimal(const char* text);

} // namespace tarvelon::console
