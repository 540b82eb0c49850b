/*
 * Hands libFuzzer's bytes to the console check; C linkage lets its driver link.
 */
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::console_one_input(data, size);
}
