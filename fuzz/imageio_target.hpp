// The picture readers' fuzz target (imageio_target.cpp), apart from the
// console's harness so that a build without the lab's libraries leaves it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Any bytes as a picture file, through imageio's readers, against their contract.
int imageio_one_input(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
