// The parts of the module, one file each, and what they share.
#pragma once

#include "lab/scheme/scheme_coder.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace tarvelon::python {

namespace py = pybind11;

void bind_scheme(py::module_& m);
void bind_metrics(py::module_& m);
void bind_codecs(py::module_& m);
void bind_rows(py::module_& m);
void bind_tables(py::module_& m);
void bind_study(py::module_& m);
void bind_listing(py::module_& m);
void bind_report(py::module_& m);

// An int argument: TypeError for anything else; a value beyond long long
// comes back as the largest or smallest long long, for the range checks to
// refuse.
[[nodiscard]] long long int_argument(const py::handle& value, const char* what);

// A spreading factor, 0 to 65535; TypeError or ValueError otherwise.
[[nodiscard]] std::uint16_t checked_factor(const py::handle& factor);

// Keyword arguments as the command line's KEY=VALUE list ("effort=3");
// True and False as 1 and 0.
[[nodiscard]] std::string settings_text(const py::kwargs& settings);

// How the scheme codes its file, from the command line's text ("" for the
// defaults); ValueError with the lab's reason otherwise.
[[nodiscard]] lab::CoderSettings coder_settings(const std::string& text);

// What the lab writes as JSON, as Python objects: its keys reach Python as
// they are, new ones included; names of raw bytes as Python names them.
// (pictures.cpp)
[[nodiscard]] py::object from_json(const std::string& text);

// A path (str, bytes or os.PathLike) as the system's bytes, and those bytes
// as Python's name for them (os.fsencode, os.fsdecode).
[[nodiscard]] std::string path_bytes(const py::handle& path);
[[nodiscard]] py::str path_text(const std::string& bytes);

} // namespace tarvelon::python
