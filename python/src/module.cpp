// tarvelon._tarvelon: the scheme, the metrics and the codecs of the lab for
// Python and numpy. Every call does its work with the GIL released.
#include "arrays.hpp"
#include "bindings.hpp"
#include "codec_objects.hpp"
#include "errors.hpp"

#include "lab/version.hpp"

#include <limits>

namespace tarvelon::python {

// A bool passes as well, since Python's bool is a kind of int. A value beyond long long is clamped
// to the nearer limit, not refused, so that the caller's own range check turns it down: 2**70
// comes back as the largest long long, which checked_factor finds above 65535.
long long int_argument(const py::handle& value, const char* what)
{
    if (!py::isinstance<py::int_>(value))
        throw py::type_error(std::string(what) + ": expected an int, got " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow)
        return overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    return v;
}

// The range is checked before the narrowing, which would turn 65536 into 0. The message prints the
// Python object, so a clamped value still shows as the caller wrote it.
std::uint16_t checked_factor(const py::handle& factor)
{
    const long long s = int_argument(factor, "factor");
    if (s < 0 || s > std::numeric_limits<std::uint16_t>::max())
        throw py::value_error("factor " + std::string(py::str(factor)) + " is not from 0 to 65535");
    return static_cast<std::uint16_t>(s);
}

// Joins keyword arguments in the order given: a=True, b=3 becomes "a=1,b=3". Bools are told apart
// first because str(True) would give "True".
std::string settings_text(const py::kwargs& settings)
{
    std::string text;
    for (const auto& [key, value] : settings) {
        const std::string v = py::isinstance<py::bool_>(value) ? (value.cast<bool>() ? "1" : "0")
                                                               : std::string(py::str(value));
        if (!text.empty())
            text += ',';
        text += std::string(py::str(key)) + "=" + v;
    }
    return text;
}

// Empty text skips the parser and gives default settings.
lab::CoderSettings coder_settings(const std::string& text)
{
    if (text.empty())
        return {};
    std::string why;
    const auto settings = lab::parse_coder_settings(text, why);
    if (!settings)
        throw py::value_error("scheme coder: " + why);
    return *settings;
}

} // namespace tarvelon::python

PYBIND11_MODULE(_tarvelon, m)
{
    namespace tp = tarvelon::python;
    m.doc() = "The spreading scheme, the lab's metrics and its codecs for numpy pictures";
    m.attr("__version__") = tarvelon::lab::version;
    // Each docstring starts with its call's signature (docstrings.hpp).
    pybind11::options options;
    // The setting lasts only while `options` lives, so it must come before the bind calls and stay
    // in scope through them.
    options.disable_function_signatures();
    tp::bind_errors(m);
    tp::bind_pictures(m);
    tp::bind_scheme(m);
    tp::bind_metrics(m);
    tp::bind_codecs(m);
    tp::bind_codec_objects(m);
    tp::bind_rows(m);
    tp::bind_tables(m);
    tp::bind_study(m);
    tp::bind_listing(m);
    tp::bind_report(m);
}
