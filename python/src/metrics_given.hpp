// metrics= as every call that measures takes it (metrics, evaluate, sweep,
// report): the set of metrics a pair or a row measures, as --metrics gives
// it to the command line's compare, run, sweep and report.
#pragma once

#include "lab/metrics/metric_set.hpp"
#include "lab/metrics/metrics.hpp"

#include <pybind11/pybind11.h>

namespace tarvelon::python {

// None for the default set, else a list as --metrics takes it ("psnr,ssim")
// or its names (["psnr", "ssim"]); butteraugli=True adds Butteraugli to it,
// as --butteraugli does. msssim=False, the calls' older way of leaving
// MS-SSIM out, takes it out of the default set; beside a list that names
// msssim it is refused rather than one of the two quietly winning.
// ValueError ("metrics: ...") for a list the lab refuses, TypeError for
// anything but a str or strs.
[[nodiscard]] lab::MetricSet metrics_given(const pybind11::handle& metrics, bool butteraugli, bool msssim = true);

// The set's measurements, on every core the process may use.
[[nodiscard]] lab::MeasureOptions measure_options(const lab::MetricSet& set);

} // namespace tarvelon::python
