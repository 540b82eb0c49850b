#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

// "0,2-8,16,64": single numbers and inclusive ranges, each from 0 to `largest`,
// in the order given; nothing when any item is malformed or out of range.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> parse_number_list(const std::string& list,
                                                                          std::uint32_t largest);

// Spreading factors, 0..65535.
[[nodiscard]] std::optional<std::vector<std::uint16_t>> parse_factors(const std::string& list);

} // namespace tarvelon::lab
