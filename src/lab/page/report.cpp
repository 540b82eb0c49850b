#include "lab/page/report.hpp"

#include "imageio/output_file.hpp"
#include "lab/page/bd_html.hpp"
#include "lab/page/folder.hpp"
#include "lab/page/html.hpp"
#include "lab/page/rows.hpp"
#include "lab/page/webp_file.hpp"
#include "lab/provenance.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace tarvelon::lab::page {
namespace {

namespace fs = std::filesystem;
namespace io = imageio;

// The files of a report being built in `dir`: each written once, and the
// first failure kept (named as in `shown`, the folder the user gave), after
// which nothing more is written.
class Writer {
public:
    Writer(fs::path dir, fs::path shown) : dir_(std::move(dir)), shown_(std::move(shown)) {}

    void picture(const std::string& name, const io::Picture& pic)
    {
        if (failed())
            return;
        const io::IoResult r = write_webp((dir_ / name).string(), pic);
        done(name, r ? std::string() : r.message((shown_ / name).string()));
    }
    void text(const std::string& name, const std::string& text)
    {
        if (failed())
            return;
        const io::IoResult r = io::write_file((dir_ / name).string(), text);
        done(name, r ? std::string() : r.message((shown_ / name).string()));
    }
    [[nodiscard]] bool failed()
    {
        std::lock_guard lock(mutex_);
        return !problem_.empty();
    }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    [[nodiscard]] const std::vector<std::string>& files() const { return files_; }

private:
    void done(const std::string& name, const std::string& problem)
    {
        std::lock_guard lock(mutex_);
        if (problem.empty())
            files_.push_back(name);
        else if (problem_.empty())
            problem_ = problem;
    }
    fs::path dir_, shown_;
    std::mutex mutex_;
    std::string problem_;
    std::vector<std::string> files_;
};

} // namespace

int report(const ReportArgs& a, const std::vector<std::string>& pictures,
           SweepPlan plan, const std::function<void(const std::string&)>& say,
           const std::function<void()>& row_done)
{
    std::vector<std::string> inputs = a.inputs;
    inputs.insert(inputs.end(), pictures.begin(), pictures.end());
    if (const auto why = refusal(a.out, inputs)) {
        say(*why);
        return 2;
    }
    Staging staging(a.out);
    if (staging.path().empty()) {
        say(staging.problem());
        return 3;
    }
    std::error_code ec;
    if (!fs::create_directory(staging.path() / "pictures", ec)) {
        say((staging.path() / "pictures").string() + ": cannot create: " + ec.message());
        return 3;
    }

    plan.inputs = read_inputs(pictures);
    for (const auto& line : input_lines(plan.inputs))
        say(line);
    plan.butteraugli = a.butteraugli;
    plan.jobs = a.jobs;
    plan.repeat = a.repeat;
    const std::size_t per_picture = row_count(plan) / pictures.size();

    // Each row's pictures are written as the row completes, so that no more
    // than the rows in flight are held at once. The heat maps are not: the
    // page draws them from the two pictures when they are asked for.
    Writer writer(staging.path(), a.out);
    const std::size_t n = pictures.size();
    const auto originals = std::make_unique<std::once_flag[]>(n);
    const Provenance made = provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs);
    const Rows rows = run_rows(
        plan,
        [&](const RowOutput& o) {
            const std::size_t p = o.index / per_picture;
            if (o.original.width)
                std::call_once(originals[p], [&] { writer.picture(original_file(p), o.original); });
            if (o.decoded.width)
                writer.picture(reconstruction_file(o.index), o.decoded);
            if (row_done)
                row_done();
        },
        say);

    Page page;
    page.pictures = pictures;
    page.factors = a.factors;
    page.codecs = a.codecs;
    page.butteraugli = a.butteraugli;
    page.provenance = provenance_lines(made);
    page.csv = rows.csv;
    page.shown = rows.shown;
    page.charts = rows.charts;
    page.bd = bd_html(rows.json);
    page.viewers.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        const SweepInput& in = plan.inputs[p];
        page.viewers[p] = {in.name, in.picture.width, in.picture.height,
                           in.error.empty() ? std::string() : in.name + ": " + in.error, {}};
    }
    bool failed = false;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const Row& r = rows.rows[i];
        page.viewers[r.picture].choices.push_back({i, r.label, r.error, r.max_error});
        failed = failed || !r.error.empty();
    }
    writer.text("results.csv", rows.csv);
    writer.text("results.json", results_json(made, rows.json));
    writer.text("index.html", render(page));
    if (writer.failed()) {
        say(writer.problem());
        return 3;
    }
    if (!staging.put_in_place(writer.files())) {
        say(staging.problem());
        return 3;
    }
    // Anything that arrived in the earlier report while this one was written
    // is not deleted with it.
    const auto left = staging.finish();
    if (left)
        say(*left);
    const std::string index = (fs::absolute(a.out).lexically_normal() / "index.html").string() + "\n";
    if (std::fwrite(index.data(), 1, index.size(), stdout) != index.size() || std::fflush(stdout) != 0) {
        const bool cut = errno == EPIPE;
        say(std::string("standard output: write failed: ") + std::strerror(errno));
        return cut ? 4 : 3;
    }
    return left ? 2 : failed ? 1 : 0;
}

} // namespace tarvelon::lab::page
