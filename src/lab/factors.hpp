#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

// "0,2-8,16,64": single factors and inclusive ranges, each 0..65535, in the
// order given; nothing when any item is malformed or out of range.
[[nodiscard]] std::optional<std::vector<std::uint16_t>> parse_factors(const std::string& list);

} // namespace tarvelon::lab
