// The answer model simulated observers draw from.
#include "lab/study/observer_model.hpp"

#include <gtest/gtest.h>

#include <random>

namespace st = tarvelon::lab::study;

// The normal curve gives these numbers: 0.75 lies 0.6745 deviations out, so a lead of two reaches
// 1.349, which is 0.9113.
TEST(StudyObserverModel, OneJndIsThreeQuartersAndTwoAreNinetyOne)
{
    const st::Observer o;
    struct Case {
        double left, right, p;
    } cases[] = {{1, 0, 0.75}, {0, 1, 0.25}, {2.5, 1.5, 0.75}, {2, 0, 0.9113}, {1.3, 1.3, 0.5}};
    for (const auto& c : cases)
        EXPECT_NEAR(st::p_left(c.left, c.right, o), c.p, 5e-4) << c.left << " " << c.right;
    // Noise widens it, a side bias shifts it, a careless observer flips coins.
    EXPECT_NEAR(st::p_left(2, 0, {2, 0, false}), 0.75, 5e-4);
    // Equal pictures with a bias of 1 come out like a lead of 1 for the left.
    EXPECT_NEAR(st::p_left(0, 0, {1, 1, false}), 0.75, 5e-4);
    EXPECT_EQ(st::p_left(5, 0, {1, 0, true}), 0.5);
}

TEST(StudyObserverModel, DrawsFollowTheProbability)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> u(0, 1);
    int left = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        left += st::draw(1, 0, {}, u(random)) == st::Answer::left;
    // The standard error is sqrt(0.75 * 0.25 / 20000), about 0.003, so 0.015 leaves room for
    // roughly five of them.
    EXPECT_NEAR(static_cast<double>(left) / n, 0.75, 0.015);
    EXPECT_EQ(st::draw(1, 0, {}, 0.7499), st::Answer::left);
    EXPECT_EQ(st::draw(1, 0, {}, 0.7501), st::Answer::right);
}
