/*
 * Passes each libFuzzer input, unchanged, to the picture readers' check.
 */
#include "imageio_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::imageio_one_input(data, size);
}
