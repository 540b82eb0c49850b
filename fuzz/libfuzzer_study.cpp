/*
 * Passes each input libFuzzer makes straight to the study target's function.
 */
#include "study_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::study_one_input(data, size);
}
