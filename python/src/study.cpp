// tarvelon._scale: a study file's JND scales and the metrics' agreement with
// them, as `tarvelon-lab scale --json` writes them (the package's scale()
// and metric_agreement() take their records from it): the same options, the
// same numbers, every digit.
#include "bindings.hpp"
#include "conventions/interruptible.hpp"
#include "errors.hpp"

#include "lab/study/db.hpp"
#include "lab/study/scales.hpp"
#include "lab/study/schema.hpp"
#include "platform/cores.hpp"

#include <pybind11/stl.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tarvelon::python {
namespace {

namespace st = tarvelon::lab::study;

py::object scale(const std::string& study, const std::string& resample_by, long long resamples,
                 std::optional<unsigned long long> seed, const std::string& prior, double cutoff, double outlier_cutoff,
                 bool drop_outliers, bool metrics, long long threads)
{
    st::ScaleOptions o;
    if (resample_by != "observers" && resample_by != "answers")
        throw py::value_error("resample_by: '" + resample_by + "' is not observers or answers");
    o.intervals.unit = resample_by == "answers" ? lab::jnd::ResampleUnit::answers : lab::jnd::ResampleUnit::observers;
    if (resamples < 1 || resamples > 100000)
        throw py::value_error("resamples: " + std::to_string(resamples) + " is not from 1 to 100000");
    o.intervals.resamples = static_cast<std::size_t>(resamples);
    if (seed)
        o.intervals.seed = *seed;
    if (prior != "pwcmp" && prior != "none")
        throw py::value_error("prior: '" + prior + "' is not pwcmp or none");
    o.prior = prior == "pwcmp";
    if (!(cutoff >= 0 && cutoff <= 1))
        throw py::value_error("cutoff: " + std::to_string(cutoff) + " is not from 0 to 1");
    o.cutoff = cutoff;
    if (!(outlier_cutoff >= 0 && outlier_cutoff <= 100))
        throw py::value_error("outlier_cutoff: " + std::to_string(outlier_cutoff) + " is not from 0 to 100");
    o.outlier_cutoff = outlier_cutoff;
    o.drop_outliers = drop_outliers;
    o.metrics = metrics;
    if (threads < 0 || threads > 1024)
        throw py::value_error("threads: " + std::to_string(threads) + " is not from 1 to 1024 (0: every core)");
    o.intervals.threads = threads == 0 ? platform::usable_cores() : static_cast<std::size_t>(threads);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(study, ec))
        throw file_error(study + ": no such study file", study, false);
    const std::string json = interruptibly([study, o] {
        try {
            st::Db db(study, st::Db::Mode::read);
            st::check_schema(db, study);
            return st::scales_json(st::compute_scales(db, o));
        } catch (const std::runtime_error& e) {
            throw LabError(e.what());
        }
    });
    return from_json(json);
}

} // namespace

void bind_study(py::module_& m)
{
    m.def("_scale", &scale, py::arg("study"), py::arg("resample_by"), py::arg("resamples"), py::arg("seed"),
          py::arg("prior"), py::arg("cutoff"), py::arg("outlier_cutoff"), py::arg("drop_outliers"),
          py::arg("metrics"), py::arg("threads"));
}

} // namespace tarvelon::python
