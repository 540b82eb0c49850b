// The curves a run's rows will be on, known from its settings alone, so that
// an anchor no row will have is refused before any row runs rather than
// after all of them.
#pragma once

#include "lab/run/sweep/sweep.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// The BD table's and the mean curves' curves, named as they name them:
// "scheme" with factors, then each codec setting with qualities, its keys
// after its name ("jpeg", "jpeg subsampling=444"). A setting without
// qualities has only target rows, which are on no curve.
[[nodiscard]] std::vector<std::string> planned_curves(const SweepPlan& plan);

// The curves of the target rows (the matched tables'): each lossy setting,
// named as above.
[[nodiscard]] std::vector<std::string> target_curves(const SweepPlan& plan);

// "scheme, jpeg subsampling=444", or "none".
[[nodiscard]] std::string curve_list(const std::vector<std::string>& curves);

} // namespace tarvelon::lab::commands
