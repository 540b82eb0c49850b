// tarvelon.evaluate and tarvelon._sweep: the lab's rows as dicts with the keys
// of its JSON (tarvelon-lab sweep --json), one definition of them for both.
#include "arrays.hpp"
#include "bindings.hpp"
#include "codec_objects.hpp"
#include "codecs.hpp"
#include "conventions/docstrings.hpp"
#include "conventions/interruptible.hpp"
#include "conventions/values.hpp"
#include "errors.hpp"
#include "metrics_given.hpp"
#include "settings.hpp"

#include "lab/corpus/row_plan.hpp"
#include "lab/factors.hpp"
#include "lab/results/results.hpp"
#include "lab/results/provenance.hpp"
#include "lab/run/cache.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <optional>

namespace tarvelon::python {
namespace {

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
    // What the cache knows the picture by, once loaded into `pic`: its
    // file's bytes, or an array's pixels.
    [[nodiscard]] std::string cache_key(const imageio::Picture& pic) const
    {
        return array_ ? lab::picture_fingerprint(pic) : lab::file_fingerprint(path_).value_or("");
    }
    // What the journal knows it by, before it is loaded: its file's bytes
    // ("unreadable" when they cannot be read), or the array's.
    [[nodiscard]] std::string journal_key() const
    {
        const py::gil_scoped_release unlocked;
        return array_ ? array_->fingerprint() : lab::file_fingerprint(path_).value_or("unreadable");
    }

    // With the GIL; what failed when the file cannot be read.
    [[nodiscard]] imageio::IoResult load(imageio::Picture& out) const
    {
        if (array_) {
            py::gil_scoped_release unlocked;
            out = array_->to_picture();
            return {};
        }
        return read_interruptibly(path_, out);
    }
    // With the GIL: the failure of load() as its Python exception.
    [[noreturn]] void raise(const imageio::IoResult& failure) const { raise_io(failure, path_, false); }

private:
    std::string name_, path_;
    std::optional<ArrayPicture> array_;
};

// As --repeat takes it: 1 to 1000 codings and decodings a row, timed by their median.
unsigned checked_repeat(const py::handle& repeat)
{
    const long long n = int_argument(repeat, "repeat");
    // int_argument() clamps huge ints, so they fail here too, and a value that passes fits the
    // cast to unsigned.
    if (n < 1 || n > 1000)
        throw py::value_error("repeat: " + std::string(py::str(repeat)) + " is not from 1 to 1000");
    return static_cast<unsigned>(n);
}

py::dict evaluate(const py::handle& picture, const py::handle& setting, const std::string& name,
                  bool butteraugli, bool msssim, const std::string& scheme_coder,
                  const py::handle& repeat, const py::handle& metric_list)
{
    const lab::MetricSet asked = metrics_given(metric_list, butteraugli, msssim);
    const PictureSource source(name, picture);
    const lab::CoderSettings coder = coder_settings(scheme_coder);
    const unsigned runs = checked_repeat(repeat);
    std::optional<std::uint16_t> factor;
    std::optional<CodecSetting> codec;
    if (py::isinstance<py::int_>(setting))
        factor = checked_factor(setting);
    else
        codec = one_setting(setting);
    imageio::Picture pic;
    if (const imageio::IoResult read = source.load(pic); !read)
        source.raise(read);
    lab::MeasureOptions options = measure_options(asked);
    options.repeat = runs;
    const lab::PairReport row = interruptibly([pic = std::move(pic), name = source.name(), factor, codec,
                                               options, coder] {
        return factor ? lab::evaluate(name, pic, *factor, nullptr, options, coder)
                      : lab::evaluate_codec(name, pic, codec->setting, codec->quality(), options);
    });
    if (!row.error.empty())
        throw LabError(lab::failure_line(row));
    return rows_to_python({row}, asked)[0];
}

} // namespace

std::vector<std::uint16_t> factor_list(const py::handle& factors)
{
    std::vector<std::uint16_t> out;
    if (factors.is_none())
        return out;
    // A str is iterable too, so it must be caught before the loop at the end, which would see its
    // characters and not its factors.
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
    // Order and duplicates are kept: [4, 2, 4] gives three entries.
    for (const auto& f : factors)
        out.push_back(checked_factor(f));
    return out;
}

// A codec object, or one and its qualities, rather than a list of codecs.
static bool one_object(const py::handle& codecs)
{
    if (is_codec_object(codecs))
        return true;
    if (!py::isinstance<py::tuple>(codecs) || py::len(codecs) != 2)
        return false;
    const py::tuple pair = codecs.cast<py::tuple>();
    return is_codec_object(pair[0]) && !is_codec_object(pair[1]);
}

// The codecs' settings, and each one's text as --codec takes it (for a journal's header).
// With targets, a lossy codec's text may give no qualities ("jpeg").
std::vector<lab::codecs::Setting> codec_list(const py::handle& codecs, std::vector<std::string>& texts,
                                             bool targets)
{
    std::vector<lab::codecs::Setting> out;
    if (codecs.is_none())
        return out;
    auto add = [&](const py::handle& c) {
        if (py::isinstance<CodecSetting>(c)) {
            out.push_back(c.cast<CodecSetting>().setting);
            texts.push_back(c.cast<CodecSetting>().text);
        } else if (auto object = object_item(c)) {
            out.push_back(*object);
            std::string text = object->codec->name;
            for (const int q : object->qualities)
                if (q >= 0) {
                    text += text.find(':') == std::string::npos ? ':' : ',';
                    text += std::to_string(q);
                }
            texts.push_back(std::move(text));
        } else {
            texts.emplace_back(py::str(c));
            if (!targets) {
                out.push_back(parse_setting(texts.back()));
                return;
            }
            std::string why;
            const auto s = lab::codecs::parse_target_setting(texts.back(), why);
            if (!s)
                throw py::value_error("codecs: " + why);
            out.push_back(*s);
        }
    };
    if (py::isinstance<py::str>(codecs) || py::isinstance<CodecSetting>(codecs) || one_object(codecs))
        add(codecs);
    else
        for (const auto& c : codecs)
            add(c);
    return out;
}

std::vector<lab::Target> target_list(const std::vector<std::string>& texts, const lab::MetricSet& metrics)
{
    std::vector<lab::Target> targets;
    for (const std::string& text : texts) {
        std::string why;
        const auto some = lab::parse_targets(text, metrics.butteraugli, why);
        if (!some)
            throw py::value_error("targets: " + why);
        for (const lab::Target& t : *some) {
            if (!lab::measured(metrics, t.kind->name))
                throw py::value_error("targets: " + t.text + ": " + t.kind->name + " is not among metrics");
            targets.push_back(t);
            if (lab::repeats_a_target(targets, why))
                throw py::value_error("targets: " + why);
        }
    }
    return targets;
}

// The factors' text for a journal's header, as the command line would give it.
std::optional<std::string> factors_text(const py::handle& factors, const std::vector<std::uint16_t>& list)
{
    if (factors.is_none())
        return std::nullopt;
    if (py::isinstance<py::str>(factors))
        return std::string(py::str(factors));
    std::string text;
    for (const std::uint16_t f : list) {
        if (!text.empty())
            text += ',';
        text += std::to_string(f);
    }
    return text;
}

namespace {

// `pictures` as (name, path or array) pairs; the package's sweep() makes them.
// The rows, the line of what the cache gave ("" without one), and the lines
// of what it could not use or keep.
py::tuple sweep(const std::vector<std::pair<std::string, py::object>>& pictures,
               const py::handle& factors, const py::handle& codecs, bool butteraugli,
               const std::string& scheme_coder, unsigned jobs, const py::handle& repeat,
               const py::object& progress, const std::string& journal, bool resume,
               const std::vector<std::string>& target_texts, const py::handle& generations,
               const std::string& cache_given, const py::handle& metric_list)
{
    lab::SweepPlan plan;
    plan.metrics = metrics_given(metric_list, butteraugli);
    butteraugli = plan.metrics.butteraugli;
    plan.coder = coder_settings(scheme_coder);
    plan.factors = factor_list(factors);
    std::vector<std::string> codec_texts;
    plan.codecs = codec_list(codecs, codec_texts, !target_texts.empty());
    const std::vector<lab::Target> targets = target_list(target_texts, plan.metrics);
    if (!targets.empty() && std::none_of(plan.codecs.begin(), plan.codecs.end(), lab::takes_targets))
        throw py::value_error("targets: no lossy codec to search (a lossless codec and the scheme take none)");
    if (!targets.empty() && !journal.empty())
        throw py::value_error("targets: not with a journal: a target's search runs whole, in one run");
    if (plan.factors.empty() && plan.codecs.empty())
        throw py::value_error("give the scheme's factors, a codec, or both");
    if (pictures.empty())
        throw py::value_error("no pictures to sweep");
    if (resume && journal.empty())
        throw py::value_error("resume=True goes on with a journal: give journal=");
    std::vector<PictureSource> sources;
    std::vector<std::string> names, fingerprints;
    for (const auto& [name, source] : pictures) {
        sources.emplace_back(name, source);
        names.push_back(sources.back().name());
    }
    plan.butteraugli = butteraugli;
    plan.jobs = jobs;
    plan.repeat = checked_repeat(repeat);
    const long long g = int_argument(generations, "generations");
    if (g < 1 || g > lab::max_generations)
        throw py::value_error("generations: " + std::string(py::str(generations)) + " is not from 1 to " +
                              std::to_string(lab::max_generations));
    plan.generations = static_cast<unsigned>(g);
    plan.inputs.resize(sources.size());

    // The rows of this run: all of them, less those the journal holds.
    if (!journal.empty())
        for (const PictureSource& s : sources)
            fingerprints.push_back(s.journal_key());
    const lab::RunHeader header = lab::sweep_header("sweep", names, lab::picture_files_of(fingerprints),
                                                    factors_text(factors, plan.factors), codec_texts, plan.coder,
                                                    butteraugli, std::nullopt, plan.generations,
                                                    lab::metric_set_key(plan.metrics));
    std::string why;
    int status = 0;
    // A journal in use by another run is refused at once: the module does not wait for it.
    auto scoped = lab::RowPlan::make(
        names, plan, {.shard = std::nullopt, .journal = journal, .resume = resume, .journal_wait = 0, .waiting = {}},
        header, why, status);
    if (!scoped) {
        if (status == 2)
            throw JournalError(why);
        throw file_error(why, journal, true);
    }
    if (const auto* j = scoped->journal(); j && j->torn_line()) {
        const std::string line = journal + ":" + std::to_string(*j->torn_line()) +
                                 ": the last line was cut short (the run was stopped); dropped, its row runs again";
        if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0)
            throw py::error_already_set();
    }

    // An unreadable picture stops the sweep before it runs; so does Ctrl-C
    // (a file's reading, or between two pictures).
    const std::vector<bool> needed = lab::pictures_needed(plan, sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        plan.inputs[i].name = names[i];
        if (!needed[i])
            continue;
        const imageio::IoResult read = sources[i].load(plan.inputs[i].picture);
        if (!read)
            sources[i].raise(read);
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }

    // Rows kept across runs, by the pictures' content.
    std::optional<lab::RowCache> cache;
    if (const std::string dir = lab::cache_folder(cache_given); !dir.empty()) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < sources.size(); ++i)
            keys.push_back(needed[i] ? sources[i].cache_key(plan.inputs[i].picture) : "");
        if (const auto refused = lab::attach_cache(
                plan, cache, dir, lab::provenance(plan.factors, plan.codecs, codec_texts, plan.coder, plan.jobs),
                std::move(keys)))
            throw file_error("cache: " + *refused, dir, true);
        for (const auto& c : plan.codecs)
            if (!c.codec->cacheable) {
                const std::string line = std::string("codec ") + c.codec->name +
                                         " has no version: its rows are computed afresh, never cached";
                if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0)
                    throw py::error_already_set();
            }
    }

    const std::size_t total = plan.rows ? plan.rows->size() : lab::row_count(plan);
    std::vector<lab::PairReport> fresh;
    try {
        fresh = run_interruptibly(plan, total, progress,
                                  [&](const lab::RowOutput& out) { scoped->completed(out.row); });
    } catch (...) {
        // Stopped: the rows done are in the journal, for resume=True.
        (void)scoped->finish(why);
        throw;
    }
    if (!scoped->finish(why))
        throw FileError(why, FileError::Kind::other);
    std::vector<lab::PairReport> rows = scoped->all(std::move(fresh));
    // The command line's line of what the cache gave (of the sweep's own
    // rows), for the package to say.
    const std::string reused = cache ? lab::cache_reuse_line(rows, cache->dir()) : "";
    const std::vector<std::string> warned = cache ? cache->warnings(rows.size()) : std::vector<std::string>{};
    // The targets' rows after the sweep's own, as the command line has them.
    if (!targets.empty()) {
        lab::TargetRun found = interruptibly([owned = std::make_shared<OwnedPlan>(std::move(plan)), targets] {
            return lab::run_targets(owned->plan, targets);
        });
        rows.insert(rows.end(), std::make_move_iterator(found.rows.begin()),
                    std::make_move_iterator(found.rows.end()));
    }
    return py::make_tuple(rows_to_python(rows, plan.metrics), reused, warned);
}

} // namespace

void bind_rows(py::module_& m)
{
    m.def("evaluate", &evaluate, py::arg("picture"), py::arg("setting"), py::kw_only(),
          py::arg("name") = "", py::arg("butteraugli") = false, py::arg("msssim") = true,
          py::arg("scheme_coder") = "", py::arg("repeat") = 1, py::arg("metrics") = py::none(), docs::evaluate);
    m.def("_sweep", &sweep, py::arg("pictures"), py::arg("factors"), py::arg("codecs"),
          py::arg("butteraugli"), py::arg("scheme_coder"), py::arg("jobs"), py::arg("repeat"),
          py::arg("progress"), py::arg("journal"), py::arg("resume"),
          py::arg("targets") = std::vector<std::string>{}, py::arg("generations") = 1, py::arg("cache") = "",
          py::arg("metrics") = py::none());
}

} // namespace tarvelon::python
