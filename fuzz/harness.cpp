/*
 * Writes the property and any non-empty detail as one stderr line, then aborts.
 */
#include "harness.hpp"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void broken(const char* what, const char* detail)
{
    std::fprintf(stderr, "fuzz: broken: %s%s%s\n", what, *detail ? ": " : "", detail);
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
