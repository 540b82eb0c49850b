// Running a test with each instruction set the metrics' vector kernels were
// built for (Highway) and this processor runs, forced one at a time.
#pragma once

#include "lab/metrics/colour/ciede2000_rows.hpp"

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <cstdint>
#include <string>
#include <vector>

namespace labtest {

// f(name) with each, checking that the kernels ran with it, then back to the
// best. Fewer than two is a failure: a build that compiled a single one would
// test nothing here.
template <class F>
void for_each_vector_target(const F& f)
{
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    EXPECT_GE(targets.size(), 2u);
    for (const std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        EXPECT_EQ(std::string(tarvelon::lab::ciede2000_rows::target_name()), hwy::TargetName(target));
        f(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
}

} // namespace labtest
