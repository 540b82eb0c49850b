// A sweep told to stop: no row starts after the flag is set, the rows under
// way finish and reach the sink, and run_sweep returns.
#include "lab_support.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

namespace lab = tarvelon::lab;

TEST(SweepCancel, NoRowStartsOnceTheFlagIsSet)
{
    for (const unsigned jobs : {1u, 4u}) {
        lab::SweepPlan plan;
        plan.inputs.push_back({"p", labtest::random_picture(24, 16, 7), {}});
        for (std::uint16_t s = 2; s < 60; ++s)
            plan.factors.push_back(s);
        plan.jobs = jobs;
        std::atomic<bool> stop{false};
        plan.cancel = &stop;
        std::mutex m;
        std::set<std::size_t> seen;
        const auto rows = lab::run_sweep(plan, [&](const lab::RowOutput& out) {
            const std::lock_guard lock(m);
            seen.insert(out.index);
            stop = true; // a row under way on each other thread may still end
        });
        ASSERT_EQ(rows.size(), plan.factors.size());
        EXPECT_GE(seen.size(), 1u);
        EXPECT_LE(seen.size(), jobs) << "jobs " << jobs;
        // The rows that ran are whole; the others are the default row.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].picture.empty(), !seen.count(i)) << i;
    }
}

TEST(SweepCancel, UnsetRunsEveryRow)
{
    lab::SweepPlan plan;
    plan.inputs.push_back({"p", labtest::random_picture(24, 16, 7), {}});
    plan.factors = {0, 2, 3};
    std::atomic<bool> stop{false};
    plan.cancel = &stop;
    for (const auto& row : lab::run_sweep(plan))
        EXPECT_EQ(row.picture, "p");
}

} // namespace
