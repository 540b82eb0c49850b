// The parts of the module, one file each, and what they share.
#pragma once

#include "lab/metrics.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace tarvelon::python {

namespace py = pybind11;

void bind_scheme(py::module_& m);
void bind_metrics(py::module_& m);
void bind_codecs(py::module_& m);
void bind_rows(py::module_& m);

// An int argument: TypeError for anything else; a value beyond long long
// comes back as the largest or smallest long long, for the range checks to
// refuse.
[[nodiscard]] long long int_argument(const py::handle& value, const char* what);

// A spreading factor, 0 to 65535; TypeError or ValueError otherwise.
[[nodiscard]] std::uint16_t checked_factor(const py::handle& factor);

// What the lab writes as JSON, as Python objects: its keys reach Python as
// they are, new ones included.
[[nodiscard]] py::object from_json(const std::string& text);

// The measurements asked for, on every core the process may use.
[[nodiscard]] lab::MeasureOptions measure_options(bool butteraugli, bool msssim);

} // namespace tarvelon::python
