// tarvelon._bd, _summary and _matched: the lab's tables of a list of rows,
// as the command line makes them of a results file. The rows come as the
// JSON text of the dicts (the package's bd(), summary() and matched() write
// it), are read as `tarvelon-lab bd` reads a file, and the tables go back as
// their JSON form's dicts: the same numbers, every digit.
#include "arrays.hpp"
#include "bindings.hpp"
#include "conventions/interruptible.hpp"

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/analysis/matched.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/results/target_kinds.hpp"

#include <pybind11/stl.h>

#include <variant>

namespace tarvelon::python {
namespace {

namespace lab = tarvelon::lab;

lab::results::Results rows_of(const std::string& json)
{
    auto read = lab::results::parse_json(json, "the rows");
    if (const auto* e = std::get_if<lab::results::Error>(&read))
        throw py::value_error("not the lab's rows: " + e->what);
    return std::get<lab::results::Results>(std::move(read));
}

py::object bd(const std::string& rows, const std::string& anchor, const std::string& metric,
            const std::string& method, long long resamples)
{
    lab::bd::TableOptions o;
    o.anchor = anchor;
    const auto m = lab::bd::parse_metric(metric);
    if (!m)
        throw py::value_error("metric: '" + metric + "' is not one of the BD table's metrics");
    o.metric = *m;
    const auto how = lab::bd::parse_method(method);
    if (!how)
        throw py::value_error("method: '" + method + "' is not pchip, akima or cubic");
    o.method = *how;
    if (resamples < 0 || static_cast<unsigned long long>(resamples) > lab::stats::max_resamples)
        throw py::value_error("resamples: " + std::to_string(resamples) + " is not from 0 to " +
                              std::to_string(lab::stats::max_resamples));
    o.resamples = static_cast<std::size_t>(resamples);
    const auto made = interruptibly([records = rows_of(rows), o] { return lab::bd::table(records, o); });
    if (const auto* why = std::get_if<std::string>(&made))
        throw py::value_error(*why);
    return from_json(lab::bd::table_json(std::get<lab::bd::Table>(made)));
}

py::object summary(const std::string& rows)
{
    const auto records = rows_of(rows);
    if (const std::string c = lab::summary::missing_column(records); !c.empty() && !records.rows.empty())
        throw py::value_error("not the lab's rows: no column '" + c + "'");
    return from_json(lab::summary::summary_json(lab::summary::mean_curves(records)));
}

py::object matched(const std::string& rows, const std::vector<std::string>& targets, const std::string& anchor)
{
    for (const std::string& t : targets) {
        std::string why;
        if (!lab::parse_targets(t, true, why))
            throw py::value_error("target: " + why);
    }
    const auto made = lab::matched::table(rows_of(rows), {anchor, targets});
    if (const auto* why = std::get_if<std::string>(&made))
        throw py::value_error(*why);
    return from_json(lab::matched::table_json(std::get<lab::matched::Table>(made)));
}

} // namespace

void bind_tables(py::module_& m)
{
    m.def("_bd", &bd, py::arg("rows"), py::arg("anchor"), py::arg("metric"), py::arg("method"),
          py::arg("resamples"));
    m.def("_summary", &summary, py::arg("rows"));
    m.def("_matched", &matched, py::arg("rows"), py::arg("targets"), py::arg("anchor"));
}

} // namespace tarvelon::python
