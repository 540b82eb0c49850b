/*
 * Passes each libFuzzer input, unchanged, to the results check.
 */
#include "results_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::results_one_input(data, size);
}
