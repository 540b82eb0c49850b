// The results reader's fuzz target (results_target.cpp), apart from the
// console's harness so that a build without the lab leaves it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Any bytes as a results file: CSV, JSON and a journal (JSON lines).
int results_one_input(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
