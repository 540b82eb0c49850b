// The study server's request handler's fuzz target (study_target.cpp), apart
// from the console's harness so that a build without the lab leaves it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Any bytes as one request to the study's service: "METHOD PATH\n" then the body.
int study_one_input(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
