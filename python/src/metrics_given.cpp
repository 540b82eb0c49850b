#include "metrics_given.hpp"

#include "platform/cores.hpp"

#include <string>

namespace tarvelon::python {

namespace py = pybind11;

namespace {

// The list's text as --metrics takes it. Joined here rather than by
// Python's ",".join, so that a name that is not a str says what it is in
// the call's own words.
std::string list_text(const py::handle& metrics)
{
    if (py::isinstance<py::str>(metrics))
        return py::str(metrics);
    const auto not_names = [&](const py::handle& what) {
        return py::type_error("metrics: expected a str or a list of str, got " +
                              std::string(py::str(py::type::handle_of(what).attr("__name__"))));
    };
    if (py::isinstance<py::bytes>(metrics) || !py::isinstance<py::iterable>(metrics))
        throw not_names(metrics);
    std::string text;
    bool first = true;
    for (const py::handle name : metrics) {
        if (!py::isinstance<py::str>(name))
            throw not_names(name);
        if (!first)
            text += ',';
        text += py::str(name);
        first = false;
    }
    return text;
}

} // namespace

lab::MetricSet metrics_given(const py::handle& metrics, bool butteraugli, bool msssim)
{
    lab::MetricSet set;
    if (!metrics.is_none()) {
        const std::string text = list_text(metrics);
        std::string why;
        const auto parsed = lab::parse_metric_set(text, why);
        if (!parsed)
            throw py::value_error("metrics: " + why);
        if (!msssim && parsed->msssim)
            throw py::value_error("metrics: '" + text + "' names msssim, which msssim=False leaves out");
        set = *parsed;
    }
    set.msssim = set.msssim && msssim;
    set.butteraugli = set.butteraugli || butteraugli;
    return set;
}

lab::MeasureOptions measure_options(const lab::MetricSet& set)
{
    lab::MeasureOptions options{.threads = platform::usable_cores()};
    lab::apply(set, options);
    return options;
}

} // namespace tarvelon::python
