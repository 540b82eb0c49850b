/*
 * Turns two distortions into a simulated observer's answer: draw compares u with the probability
 * that p_left gets by passing the scaled difference through phi.
 */
#include "lab/study/observer_model.hpp"

#include <cmath>
#include <numbers>

namespace tarvelon::lab::study {

double phi(double x)
{
    // erfc keeps precision far into the lower tail, where 1 + erf would cancel to 0.
    return 0.5 * std::erfc(-x / std::numbers::sqrt2);
}

double p_left(double d_left, double d_right, const Observer& o)
{
    if (o.careless)
        return 0.5;
    return phi(z_jnd * (d_left + o.side_bias - d_right) / o.noise);
}

Answer draw(double d_left, double d_right, const Observer& o, double u)
{
    return u < p_left(d_left, d_right, o) ? Answer::left : Answer::right;
}

} // namespace tarvelon::lab::study
