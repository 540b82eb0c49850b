// Running a test with each set of the codec's row loops this processor has.
#pragma once

#include "core/isa.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace isa {

// f with the portable loops, then with the AVX2 ones where the processor has
// them (a note says so where it has not), then back as it was.
inline void for_each(const std::function<void()>& f)
{
    const tarvelon::Isa before = tarvelon::row_isa();
    for (const tarvelon::Isa isa : {tarvelon::Isa::portable, tarvelon::Isa::avx2}) {
        if (!tarvelon::use_row_isa(isa)) {
            std::printf("note: no AVX2 here; its loops did not run\n");
            continue;
        }
        SCOPED_TRACE(isa == tarvelon::Isa::avx2 ? "AVX2 loops" : "portable loops");
        f();
    }
    tarvelon::use_row_isa(before);
}

} // namespace isa
