// tarvelon._tarvelon: the scheme, the metrics and the codecs of the lab for
// Python and numpy. Every call does its work with the GIL released.
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"

#include "lab/version.hpp"

#include <limits>

namespace tarvelon::python {

std::uint16_t checked_factor(long long factor)
{
    if (factor < 0 || factor > std::numeric_limits<std::uint16_t>::max())
        throw py::value_error("factor " + std::to_string(factor) + " is not from 0 to 65535");
    return static_cast<std::uint16_t>(factor);
}

py::object from_json(const std::string& text)
{
    return py::module_::import("json").attr("loads")(text);
}

} // namespace tarvelon::python

PYBIND11_MODULE(_tarvelon, m)
{
    namespace tp = tarvelon::python;
    m.doc() = "The spreading scheme, the lab's metrics and its codecs for numpy pictures";
    m.attr("__version__") = tarvelon::lab::version;
    tp::bind_errors(m);
    tp::bind_pictures(m);
    tp::bind_scheme(m);
    tp::bind_metrics(m);
    tp::bind_codecs(m);
    tp::bind_rows(m);
}
