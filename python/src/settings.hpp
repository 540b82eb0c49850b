// A sweep's settings as Python gives them, for every call that runs one
// (sweep, report).
#pragma once

#include "lab/codecs/registry.hpp"
#include "lab/metrics/metric_set.hpp"
#include "lab/results/target_kinds.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::python {

// The scheme's factors: None, an int, a list of them, or "0,2-8,16".
[[nodiscard]] std::vector<std::uint16_t> factor_list(const pybind11::handle& factors);

// The factors' text for a journal's header, as the command line would give it.
[[nodiscard]] std::optional<std::string> factors_text(const pybind11::handle& factors,
                                                      const std::vector<std::uint16_t>& list);

// The codecs' settings (text, Codec objects, codecs written in Python), and
// each one's text as --codec takes it (for a journal's header). With
// targets, a lossy codec's text may give no qualities ("jpeg").
[[nodiscard]] std::vector<lab::codecs::Setting> codec_list(const pybind11::handle& codecs,
                                                           std::vector<std::string>& texts, bool targets);

// The targets ("bpp=0.5,1", as --target takes each), each of a metric the
// run measures and none given twice; ValueError ("targets: ...") otherwise.
[[nodiscard]] std::vector<lab::Target> target_list(const std::vector<std::string>& texts,
                                                   const lab::MetricSet& metrics);

} // namespace tarvelon::python
