// The triplet answer's probability model: with the source at 0 and each test
// image at its distortion d >= 0 in JND units, P(left judged more distorted)
// = Phi(z * (d_left - d_right)), z = Phi^-1(0.75) ~ 0.6745, so that one JND
// apart is 75 % and two are 91 %. A simulated observer draws from it, with
// a noise scale, a lean towards one side and, for a careless one, coin flips.
// Pure: no I/O, the random numbers handed in.
#pragma once

namespace tarvelon::lab::study {

inline constexpr double z_jnd = 0.674489750196082; // Phi^-1(0.75)

[[nodiscard]] double phi(double x);

struct Observer {
    double noise = 1;     // the spread of the judgement, in units of the model's (1: the model)
    double side_bias = 0; // JND added to the left side's distortion (> 0 leans left)
    bool careless = false; // answers left or right at random
};

// P(left judged more distorted) for this observer.
[[nodiscard]] double p_left(double d_left, double d_right, const Observer& o);

enum class Answer { left, right };

// The answer for a uniform number u in [0, 1).
[[nodiscard]] Answer draw(double d_left, double d_right, const Observer& o, double u);

} // namespace tarvelon::lab::study
