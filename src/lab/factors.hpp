#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

// "0,2-8,16,10-90/10": single numbers, inclusive ranges and ranges with a
// step, each from 0 to `largest`, in the order given, each number once.
// Nothing when an item is malformed, out of range, runs downwards or repeats
// a number, with the reason (naming the item and the accepted forms) in `why`.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> parse_number_list(const std::string& list,
                                                                          std::uint32_t largest,
                                                                          std::string* why = nullptr);

// Spreading factors, 0..65535.
[[nodiscard]] std::optional<std::vector<std::uint16_t>> parse_factors(const std::string& list,
                                                                      std::string* why = nullptr);

} // namespace tarvelon::lab
