// How the library's failures reach Python, each with the lab's one line:
// tarvelon.Error (a ValueError) for what the lab refused to code or measure,
// OSError for a picture file that cannot be read or written. TypeError and
// ValueError for arguments of the wrong kind come from pybind11's own types.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace tarvelon::python {

struct LabError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void bind_errors(pybind11::module_& m);

} // namespace tarvelon::python
