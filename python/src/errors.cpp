/*
 * Sets up how LabError and FileError reach Python, so that the bindings only have to throw them.
 */
#include "errors.hpp"

namespace tarvelon::python {

void bind_errors(pybind11::module_& m)
{
    pybind11::register_exception<LabError>(m, "Error", PyExc_ValueError);
    pybind11::register_exception_translator([](std::exception_ptr p) {
        try {
            // An exception of another type leaves this function and goes to pybind11's next
            // translator.
            if (p)
                std::rethrow_exception(p);
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });
}

} // namespace tarvelon::python
