// The scheme file reader's fuzz target (scheme_file_target.cpp), apart from
// the console's harness so that a build without the lab's libraries leaves it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Any bytes as a scheme file (.tvl), through the lab's reader, against its contract.
int scheme_file_one_input(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
