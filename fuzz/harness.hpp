// The fuzz targets' logic as plain functions, so that the same code runs under
// libFuzzer (fuzz/libfuzzer_*.cpp) and, in every ordinary build, over the
// stored corpus and crash files (fuzz/replay_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The codec core against the plain references of tests/reference.hpp.
int core_one_input(const std::uint8_t* data, std::size_t size);

// The whole console, in this process, against a model of its contract.
int console_one_input(const std::uint8_t* data, std::size_t size);

// A broken property: says which on standard error and aborts, which libFuzzer
// reports as a finding and CTest as a failed test.
[[noreturn]] void broken(const char* what, const char* detail = "");

} // namespace fuzz
