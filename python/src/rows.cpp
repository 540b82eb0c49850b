// tarvelon.evaluate and tarvelon._sweep: the lab's rows as dicts with the keys
// of its JSON (tarvelon-lab sweep --json), one definition of them for both.
#include "arrays.hpp"
#include "bindings.hpp"
#include "codecs.hpp"
#include "errors.hpp"

#include "lab/factors.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/sweep.hpp"

#include <pybind11/stl.h>

#include <optional>

namespace tarvelon::python {
namespace {

py::list to_python(const std::vector<lab::PairReport>& rows)
{
    return from_json(lab::json_array(rows));
}

// A picture argument: a file's path (str or os.PathLike), or an array.
class PictureSource {
public:
    PictureSource(std::string name, const py::handle& source)
    {
        if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
            path_ = path_bytes(source);
            name_ = name.empty() ? path_ : std::move(name);
        } else {
            array_.emplace(source, "picture");
            name_ = name.empty() ? "array" : std::move(name);
        }
    }
    [[nodiscard]] const std::string& name() const { return name_; }

    // Without the GIL; the reason, with the lab's text, when the file cannot be read.
    [[nodiscard]] std::string load(imageio::Picture& out) const
    {
        if (array_) {
            out = array_->to_picture();
            return {};
        }
        const imageio::IoResult r = imageio::read_picture(path_, out);
        return r ? std::string() : r.message(path_);
    }

private:
    std::string name_, path_;
    std::optional<ArrayPicture> array_;
};

// As --repeat takes it: 1 to 1000 codings and decodings a row, timed by their median.
unsigned checked_repeat(const py::handle& repeat)
{
    const long long n = int_argument(repeat, "repeat");
    if (n < 1 || n > 1000)
        throw py::value_error("repeat: " + std::string(py::str(repeat)) + " is not from 1 to 1000");
    return static_cast<unsigned>(n);
}

py::dict evaluate(const py::handle& picture, const py::handle& setting, const std::string& name,
                  bool butteraugli, bool msssim, const std::string& scheme_coder,
                  const py::handle& repeat)
{
    const PictureSource source(name, picture);
    const lab::CoderSettings coder = coder_settings(scheme_coder);
    const unsigned runs = checked_repeat(repeat);
    std::optional<std::uint16_t> factor;
    std::optional<CodecSetting> codec;
    if (py::isinstance<py::int_>(setting))
        factor = checked_factor(setting);
    else
        codec = one_setting(setting);
    lab::PairReport row;
    std::string unread;
    {
        py::gil_scoped_release unlocked;
        imageio::Picture pic;
        unread = source.load(pic);
        lab::MeasureOptions options = measure_options(butteraugli, msssim);
        options.repeat = runs;
        if (unread.empty())
            row = factor ? lab::evaluate(source.name(), pic, *factor, nullptr, options, coder)
                         : lab::evaluate_codec(source.name(), pic, codec->setting,
                                               codec->quality(), options);
    }
    if (!unread.empty())
        throw FileError(unread);
    if (!row.error.empty())
        throw LabError(lab::failure_line(row));
    return to_python({row})[0];
}

std::vector<std::uint16_t> factor_list(const py::handle& factors)
{
    std::vector<std::uint16_t> out;
    if (factors.is_none())
        return out;
    if (py::isinstance<py::str>(factors)) {
        const std::string text = py::str(factors);
        const auto list = lab::parse_factors(text);
        if (!list)
            throw py::value_error("factors: '" + text +
                                  "' is not a list like 0,2-8,16 of factors from 0 to 65535");
        return *list;
    }
    if (py::isinstance<py::int_>(factors))
        return {checked_factor(factors)};
    for (const auto& f : factors)
        out.push_back(checked_factor(f));
    return out;
}

std::vector<lab::codecs::Setting> codec_list(const py::handle& codecs)
{
    std::vector<lab::codecs::Setting> out;
    if (codecs.is_none())
        return out;
    auto add = [&](const py::handle& c) {
        out.push_back(py::isinstance<CodecSetting>(c) ? c.cast<CodecSetting>().setting
                                                      : parse_setting(py::str(c)));
    };
    if (py::isinstance<py::str>(codecs) || py::isinstance<CodecSetting>(codecs))
        add(codecs);
    else
        for (const auto& c : codecs)
            add(c);
    return out;
}

// `pictures` as (name, path or array) pairs; the package's sweep() makes them.
py::list sweep(const std::vector<std::pair<std::string, py::object>>& pictures,
               const py::handle& factors, const py::handle& codecs, bool butteraugli,
               const std::string& scheme_coder, unsigned jobs, const py::handle& repeat,
               const py::handle& generations, const py::object& progress)
{
    lab::SweepPlan plan;
    plan.coder = coder_settings(scheme_coder);
    plan.factors = factor_list(factors);
    plan.codecs = codec_list(codecs);
    if (plan.factors.empty() && plan.codecs.empty())
        throw py::value_error("give the scheme's factors, a codec, or both");
    if (pictures.empty())
        throw py::value_error("no pictures to sweep");
    std::vector<PictureSource> sources;
    for (const auto& [name, source] : pictures)
        sources.emplace_back(name, source);
    plan.butteraugli = butteraugli;
    plan.jobs = jobs;
    plan.repeat = checked_repeat(repeat);
    const long long g = int_argument(generations, "generations");
    if (g < 1 || g > lab::max_generations)
        throw py::value_error("generations: " + std::string(py::str(generations)) + " is not from 1 to " +
                              std::to_string(lab::max_generations));
    plan.generations = static_cast<unsigned>(g);

    // Progress is said under the GIL, so the counts reach it in order. What it
    // raises ends the calls and is raised once the sweep is over.
    std::size_t total = 0, done = 0;
    std::optional<py::error_already_set> raised;
    lab::RowSink sink;
    if (!progress.is_none())
        sink = [&](const lab::RowOutput&) {
            py::gil_scoped_acquire locked;
            ++done;
            if (raised)
                return;
            try {
                progress(done, total);
            } catch (py::error_already_set& e) {
                raised.emplace(std::move(e));
            }
        };

    std::string unread;
    std::vector<lab::PairReport> rows;
    {
        py::gil_scoped_release unlocked;
        plan.inputs.resize(sources.size());
        for (std::size_t i = 0; i < sources.size() && unread.empty(); ++i) {
            plan.inputs[i].name = sources[i].name();
            unread = sources[i].load(plan.inputs[i].picture);
        }
        total = lab::row_count(plan);
        if (unread.empty())
            rows = lab::run_sweep(plan, sink);
    }
    if (!unread.empty())
        throw FileError(unread);
    if (raised)
        throw std::move(*raised);
    return to_python(rows);
}

} // namespace

void bind_rows(py::module_& m)
{
    m.def("evaluate", &evaluate, py::arg("picture"), py::arg("setting"), py::kw_only(),
          py::arg("name") = "", py::arg("butteraugli") = false, py::arg("msssim") = true,
          py::arg("scheme_coder") = "", py::arg("repeat") = 1);
    m.def("_sweep", &sweep, py::arg("pictures"), py::arg("factors"), py::arg("codecs"),
          py::arg("butteraugli"), py::arg("scheme_coder"), py::arg("jobs"), py::arg("repeat"),
          py::arg("generations"), py::arg("progress"));
}

} // namespace tarvelon::python
