/*
 * Passes each libFuzzer input, unchanged, to the scheme file check.
 */
#include "scheme_file_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::scheme_file_one_input(data, size);
}
