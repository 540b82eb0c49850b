// The lab's rows and measurements as Python values, as the field's libraries
// give them: taken from the lab's own JSON (so a column the lab gains reaches
// Python as it is), then with every measured number a float (the JSON writes
// 0.0 as 0), an infinite PSNR as math.inf where the JSON has null, and a
// measurement that could not be made None with the reason in "note".
#pragma once

#include "lab/metrics/metric_set.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/results/row.hpp"

#include <pybind11/pybind11.h>

#include <vector>

namespace tarvelon::python {

// The rows' dicts, keyed as `tarvelon-lab sweep --json` keys its rows;
// `asked`, the metrics the run measured them with, whose Nones want a reason.
[[nodiscard]] pybind11::list rows_to_python(const std::vector<lab::PairReport>& rows, const lab::MetricSet& asked);

// The keys of `tarvelon-lab compare --json` (without width and height) and "note".
[[nodiscard]] pybind11::dict metrics_to_python(const lab::Metrics& m);

} // namespace tarvelon::python
