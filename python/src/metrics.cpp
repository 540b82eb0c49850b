// tarvelon.metrics(reference, distorted): the lab's metrics between two
// pictures, as `tarvelon-lab compare --json` gives them (metrics=, its
// --metrics).
#include "arrays.hpp"
#include "bindings.hpp"
#include "conventions/docstrings.hpp"
#include "conventions/interruptible.hpp"
#include "conventions/values.hpp"
#include "errors.hpp"
#include "metrics_given.hpp"

namespace tarvelon::python {
namespace {

py::dict metrics(const py::handle& reference, const py::handle& distorted, bool butteraugli,
                 bool msssim, const py::handle& metric_list)
{
    const lab::MeasureOptions options = measure_options(metrics_given(metric_list, butteraugli, msssim));
    const ArrayPicture a(reference, "reference");
    const ArrayPicture b(distorted, "distorted");
    if (a.width() != b.width() || a.height() != b.height())
        throw py::value_error("the pictures differ in size: " + std::to_string(a.width()) + " x " +
                              std::to_string(a.height()) + " and " + std::to_string(b.width()) +
                              " x " + std::to_string(b.height()));
    // One copy each, both at once, into room nothing fills before it; the
    // copies are the worker's own.
    LabPixels pa(a), pb(b);
    {
        py::gil_scoped_release unlocked;
        const LabCopy copies[] = {{&a, pa.data.get()}, {&b, pb.data.get()}};
        copy_to_lab(copies, options.threads);
    }
    const lab::Metrics m = interruptibly([pa = std::move(pa), pb = std::move(pb), w = a.width(), h = a.height(),
                                          options] { return lab::measure(pa.span(), pb.span(), w, h, options); });
    if (!m.butteraugli_error.empty())
        throw LabError(m.butteraugli_error);
    return metrics_to_python(m);
}

} // namespace

void bind_metrics(py::module_& m)
{
    m.def("metrics", &metrics, py::arg("reference"), py::arg("distorted"), py::kw_only(),
          py::arg("butteraugli") = false, py::arg("msssim") = true, py::arg("metrics") = py::none(), docs::metrics);
}

} // namespace tarvelon::python
