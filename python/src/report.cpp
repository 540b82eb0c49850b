// tarvelon._report: tarvelon-lab report from Python, so that its codecs may
// be Python's own; the package's report() gives it its arguments.
#include "bindings.hpp"
#include "conventions/interruptible.hpp"
#include "errors.hpp"
#include "metrics_given.hpp"
#include "settings.hpp"

#include "lab/corpus/pictures.hpp"
#include "lab/page/report.hpp"
#include "lab/run/cache.hpp"
#include "lab/run/targets/targets.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tarvelon::python {
namespace {

// The report's status (0, or 1 when some row failed) and the lines it said.
py::tuple report(const std::vector<std::string>& inputs, const std::string& out, const py::handle& factors,
                 const py::handle& codecs, bool butteraugli, const std::string& scheme_coder, unsigned jobs,
                 const std::vector<std::string>& target_texts, unsigned generations, const std::string& cache,
                 const std::string& matched_anchor, const py::handle& metric_list)
{
    lab::SweepPlan plan;
    // Resolved first, because the targets are checked against this set and both args and plan take
    // butteraugli from it.
    const lab::MetricSet metrics = metrics_given(metric_list, butteraugli);
    plan.coder = coder_settings(scheme_coder);
    plan.factors = factor_list(factors);
    lab::page::ReportArgs args;
    args.inputs = inputs;
    args.out = out;
    args.print_index = false;
    // None becomes "", a str is kept as written, and a list is joined: [0, 2] gives "0,2".
    args.factors = factors_text(factors, plan.factors).value_or("");
    // Also fills args.codecs with each codec's text. With targets, a lossy codec may come without
    // qualities, as in "jpeg".
    plan.codecs = codec_list(codecs, args.codecs, !target_texts.empty());
    if (plan.factors.empty() && plan.codecs.empty())
        throw py::value_error("give the scheme's factors, a codec, or both");
    const std::vector<lab::Target> targets = target_list(target_texts, metrics);
    // The anchor matters only when there are targets; it must then name a codec of this plan that
    // can take them.
    if (!targets.empty() && std::none_of(plan.codecs.begin(), plan.codecs.end(), [&](const auto& c) {
            return c.codec->name == matched_anchor && lab::takes_targets(c);
        }))
        throw py::value_error("matched_anchor: '" + matched_anchor + "' is not a lossy codec of the report");
    if (generations < 1 || generations > lab::max_generations)
        throw py::value_error("generations: " + std::to_string(generations) + " is not from 1 to " +
                              std::to_string(lab::max_generations));
    // Every refusal becomes a ValueError here, while _list_pictures sorts them into kinds of
    // OSError.
    auto listed = lab::list_pictures(inputs);
    if (!listed.error.empty())
        throw py::value_error(listed.error);
    // Taken from the set, not the parameter, so a metric list naming butteraugli turns it on even
    // with butteraugli=False.
    args.butteraugli = metrics.butteraugli;
    args.metrics = metrics; // the page says which metrics it lacks, as the command line's does
    args.jobs = jobs;
    // An empty text leaves the default that ReportArgs came with.
    args.scheme_coder = scheme_coder.empty() ? args.scheme_coder : scheme_coder;
    args.generations = generations;
    args.targets = target_texts;
    args.matched_anchor = matched_anchor;
    args.cache = lab::cache_folder(cache);
    plan.butteraugli = metrics.butteraugli;
    plan.jobs = jobs;

    // The mutex lets lines be added from more than one thread.
    struct Said {
        std::mutex m;
        std::vector<std::string> lines;
    };
    // The work and its callback hold their own shares, so the lines outlive this frame if an
    // exception ends the call early.
    auto said = std::make_shared<Said>();
    // Everything is captured by value for the same reason. The callback touches no Python object,
    // so it needs no GIL.
    const int status = interruptibly([args, pictures = std::move(listed.pictures), plan, targets, said] {
        return lab::page::report(args, pictures, plan, targets, [said](const std::string& line) {
            const std::lock_guard lock(said->m);
            said->lines.push_back(line);
        });
    });
    // Read without the lock, as the report has returned by now.
    std::string lines;
    for (const auto& l : said->lines) {
        if (!lines.empty())
            lines += '\n';
        lines += l;
    }
    // These two statuses raise, with the lines said as the message; any other goes back to the
    // caller beside the lines, so a failed row (1) is no exception.
    if (status == 2 || status == 3)
        throw FileError(lines, FileError::Kind::other);
    return py::make_tuple(status, said->lines);
}

} // namespace

// No argument has a default, so the caller must pass all of them. The names here follow the order
// of report()'s parameters and must change with it.
void bind_report(py::module_& m)
{
    m.def("_report", &report, py::arg("inputs"), py::arg("out"), py::arg("factors"), py::arg("codecs"),
          py::arg("butteraugli"), py::arg("scheme_coder"), py::arg("jobs"), py::arg("targets"),
          py::arg("generations"), py::arg("cache"), py::arg("matched_anchor"), py::arg("metrics"));
}

} // namespace tarvelon::python
