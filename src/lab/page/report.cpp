#include "lab/page/report.hpp"

#include "imageio/output_file.hpp"
#include "lab/corpus/merge.hpp"
#include "lab/corpus/row_plan.hpp"
#include "lab/page/html/bd_html.hpp"
#include "lab/page/folder.hpp"
#include "lab/page/html/html.hpp"
#include "lab/page/html/matched_html.hpp"
#include "lab/page/pictures/original_script.hpp"
#include "lab/page/html/rows.hpp"
#include "lab/page/wasm/pixel_sum.hpp"
#include "lab/page/pictures/webp_file.hpp"
#include "lab/results/provenance.hpp"
#include "lab/results/read/row_record.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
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
    // An original: its lossless WebP, and with `script` the same file as the
    // script the page makes scheme rows' pictures from.
    void original(std::size_t p, const io::Picture& pic, bool script)
    {
        if (failed())
            return;
        std::vector<std::uint8_t> webp;
        if (const io::IoResult r = encode_webp(pic, webp); !r) {
            done(original_file(p), r.message((shown_ / original_file(p)).string()));
            return;
        }
        text(original_file(p), {reinterpret_cast<const char*>(webp.data()), webp.size()});
        if (script)
            text(original_script_file(p), original_script(p, webp));
    }
    void text(const std::string& name, std::string_view text)
    {
        if (failed())
            return;
        const io::IoResult r = io::write_file((dir_ / name).string(), text);
        done(name, r ? std::string() : r.message((shown_ / name).string()));
    }
    // A file of another report, unless one of that name is there already.
    void copy(const std::string& name, const fs::path& from)
    {
        if (failed())
            return;
        std::error_code ec;
        const bool copied = fs::copy_file(from, dir_ / name, fs::copy_options::skip_existing, ec);
        if (ec)
            done(name, (shown_ / name).string() + ": cannot copy " + from.string() + ": " + ec.message());
        else if (copied)
            done(name, {});
    }
    [[nodiscard]] bool failed()
    {
        std::lock_guard lock(mutex_);
        return !problem_.empty();
    }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    [[nodiscard]] const std::vector<std::string>& files() const { return files_; }

private:
    // The one place where results are recorded, under the lock. An empty `problem` means success;
    // later failures are dropped, so the message kept is that of the first one recorded.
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

// A scheme row's checksum as its file holds it: 16 hex digits and a newline.
std::string sum_text(const std::vector<std::uint8_t>& bytes)
{
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx\n",
                  static_cast<unsigned long long>(pixel_sum(bytes.data(), bytes.size())));
    return hex;
}

// The checksum a scheme row's file in `dir` holds; nothing when it holds none.
std::optional<std::string> read_sum(const fs::path& dir, std::size_t row)
{
    std::ifstream in(dir / scheme_sum_file(row), std::ios::binary);
    std::string line, rest;
    if (!std::getline(in, line) || line.size() != 16 || std::getline(in, rest))
        return std::nullopt;
    for (const char c : line)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return std::nullopt;
    return line;
}

// The page of `rows`, written with the report's data files; the folder put in
// place. The status report() ends with.
int finish(const ReportArgs& a, Staging& staging, Writer& writer, Page page, const Rows& rows,
           const Provenance& made, const std::function<void(const std::string&)>& say)
{
    page.provenance = provenance_lines(made);
    if (a.study_values)
        page.provenance.emplace_back("Study", a.study + ": " + std::to_string(a.study_values->values.size()) +
                                                  " test images on its joint JND scale (tarvelon-lab scale)");
    page.csv = rows.csv;
    page.shown = rows.shown;
    page.charts = rows.charts;
    page.generations = rows.generations;
    page.bd = bd_html(rows.json);
    if (writer.failed()) { // before the checksums, which it may not have written
        say(writer.problem());
        return 3;
    }
    bool failed = false;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const Row& r = rows.rows[i];
        failed = failed || !r.error.empty();
        if (!r.pictured)
            continue;
        Choice c{i, r.index, r.label, r.error, r.max_error, r.scheme, r.factor, r.generation, {}};
        if (r.scheme && r.error.empty()) {
            const auto sum = read_sum(staging.path(), r.index);
            if (!sum) {
                // Only a part of --merge can lack it: one an earlier lab made.
                say(scheme_sum_file(r.index) + ": no part holds this checksum of a scheme row's picture "
                    "(a part made by an earlier lab, which cannot be merged)");
                return 2;
            }
            c.sum = *sum;
        }
        page.viewers[r.picture].choices.push_back(std::move(c));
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
    if (a.print_index &&
        (std::fwrite(index.data(), 1, index.size(), stdout) != index.size() || std::fflush(stdout) != 0)) {
        const bool cut = errno == EPIPE;
        say(std::string("standard output: write failed: ") + std::strerror(errno));
        return cut ? 4 : 3;
    }
    return left ? 2 : failed ? 1 : 0;
}

Page page_of(const ReportArgs& a, const std::vector<std::string>& pictures)
{
    Page page;
    page.pictures = pictures;
    page.factors = a.factors;
    page.codecs = a.codecs;
    page.butteraugli = a.butteraugli;
    page.metrics = a.metrics;
    page.viewers.resize(pictures.size());
    return page;
}

} // namespace

int report(const ReportArgs& a, const std::vector<std::string>& pictures,
           SweepPlan plan, const std::vector<Target>& targets, const std::function<void(const std::string&)>& say,
           const std::function<void()>& row_done)
{
    std::vector<std::string> inputs = a.inputs;
    inputs.insert(inputs.end(), pictures.begin(), pictures.end());
    if (!a.study.empty())
        inputs.push_back(a.study);
    if (const auto why = refusal(a.out, inputs)) {
        say(*why);
        return 2;
    }
    plan.butteraugli = a.butteraugli;
    plan.metrics = a.metrics;
    plan.metrics.butteraugli = a.butteraugli;
    plan.jobs = a.jobs;
    plan.repeat = a.repeat;
    plan.generations = a.generations;
    plan.inputs.resize(pictures.size());
    RowScope scope;
    std::optional<RunHeader> header;
    const auto factors = a.factors.empty() ? std::nullopt : std::optional(a.factors);
    // One read of each file for the header and the cache's keys alike.
    const std::vector<std::string> prints = file_fingerprints(pictures);
    const std::string files = picture_files_of(prints);
    if (a.shard) {
        std::string why;
        scope.shard = parse_shard(*a.shard, why);
        header = sweep_header("report", pictures, files, factors, a.codecs, plan.coder, a.butteraugli, scope.shard,
                              a.generations, metric_set_key(plan.metrics));
        int status = 0;
        if (!RowPlan::make(pictures, plan, scope, *header, why, status)) {
            say(why);
            return status;
        }
    }
    // The cache's rows come with their pictures, coded again, for the page.
    std::optional<RowCache> cache;
    if (!a.cache.empty()) {
        if (const auto refused = attach_cache(plan, cache, a.cache,
                                              provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs),
                                              prints)) {
            say("--cache: " + *refused);
            return 3;
        }
        plan.cached_pictures = true;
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

    plan.inputs = read_inputs(pictures, pictures_needed(plan, pictures.size()));
    for (const auto& line : input_lines(plan.inputs))
        say(line);
    const std::size_t per_picture = row_count(plan) / pictures.size();

    // Each row's pictures are written as the row completes, so that no more
    // than the rows in flight are held at once. The heat maps are not: the
    // page draws them from the two pictures when they are asked for.
    Writer writer(staging.path(), a.out);
    const std::size_t n = pictures.size();
    const auto originals = std::make_unique<std::once_flag[]>(n);
    const bool scheme = !plan.factors.empty();
    std::vector<PairReport> reports;
    std::atomic<std::size_t> reused{0};
    const Rows rows = run_rows(
        plan, targets,
        [&](const RowOutput& o) {
            reused += o.row.cached;
            const std::size_t p = o.index / per_picture;
            if (o.original.width)
                std::call_once(originals[p], [&] { writer.original(p, o.original, scheme); });
            const std::string codec = o.row.codec ? o.row.codec->name : "scheme";
            if (o.decoded.width && !o.row.codec)
                writer.text(scheme_sum_file(o.index), sum_text(o.decoded.bytes));
            else if (o.decoded.width && shown_as_coded(codec) && !o.encoded.empty())
                writer.text(reconstruction_file(o.index, codec),
                            {reinterpret_cast<const char*>(o.encoded.data()), o.encoded.size()});
            else if (o.decoded.width)
                writer.picture(reconstruction_file(o.index, "scheme"), o.decoded);
            if (row_done)
                row_done();
        },
        say, header ? &reports : nullptr, a.study_values ? &*a.study_values : nullptr);
    if (cache) {
        const std::size_t rows = plan.rows ? plan.rows->size() : row_count(plan);
        say(cache_reuse_line(reused, rows, cache->dir()));
        for (const auto& line : cache->warnings(rows))
            say(line);
    }
    // A picture with target rows alone still has its original to show.
    for (std::size_t p = 0; p < n; ++p)
        if (plan.inputs[p].error.empty() && plan.inputs[p].picture.width)
            std::call_once(originals[p], [&] { writer.original(p, plan.inputs[p].picture, scheme); });
    if (header) {
        std::string journal = header->line() + "\n";
        for (const auto& r : reports)
            journal += row_json(r) + "\n";
        writer.text(shard_rows_name, journal);
    }

    Page page = page_of(a, pictures);
    for (std::size_t p = 0; p < n; ++p) {
        const SweepInput& in = plan.inputs[p];
        page.viewers[p] = {in.name, in.picture.width, in.picture.height,
                           in.error.empty() ? std::string() : in.name + ": " + in.error, {}};
    }
    if (!targets.empty())
        page.matched = matched_html(rows.json, a.matched_anchor);
    // results.json as sweep --json writes it for the same arguments.
    Provenance made = provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs);
    made.run = sweep_header("sweep", pictures, files, factors, a.codecs, plan.coder, a.butteraugli, scope.shard,
                            a.generations, metric_set_key(plan.metrics))
                   .line();
    made.metrics = metric_set_text(plan.metrics);
    return finish(a, staging, writer, std::move(page), rows, made, say);
}

int merge_reports(const ReportArgs& a, const std::function<void(const std::string&)>& say)
{
    std::vector<std::string> parts;
    for (const auto& d : a.merge)
        parts.push_back((fs::path(d) / shard_rows_name).string());
    std::string why;
    int status = 0;
    const auto run = merge_parts(parts, false, why, status);
    if (!run) {
        say(why);
        return status;
    }
    // A part that lost a file would give a page pointing to nothing.
    for (const auto& d : a.merge)
        if (const auto why = not_whole(d)) {
            say(*why);
            return 2;
        }
    std::vector<std::string> inputs = a.merge;
    if (!a.study.empty())
        inputs.push_back(a.study);
    if (const auto refused = refusal(a.out, inputs)) {
        say(*refused);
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
    Writer writer(staging.path(), a.out);
    for (const auto& d : a.merge)
        for (const auto& e : fs::directory_iterator(fs::path(d) / "pictures", ec))
            writer.copy((fs::path("pictures") / e.path().filename()).string(), e.path());
    if (ec) {
        say(a.merge.front() + ": cannot list its pictures: " + ec.message());
        return 2;
    }
    const std::size_t per_picture = run->planned / run->pictures.size();
    // A picture whose rows all failed to read it cannot be shown.
    std::vector<bool> unread(run->pictures.size(), true);
    ReportArgs args = a;
    args.factors = run->factors.value_or("");
    args.codecs = run->codecs;
    args.butteraugli = run->butteraugli;
    args.metrics = run->plan.metrics;
    Page page = page_of(args, run->pictures);
    // A picture that could not be read has rows of no size, each with the
    // reason it was not read.
    std::vector<std::string> why_unread(run->pictures.size());
    for (std::size_t i = 0; i < run->rows.size(); ++i) {
        const PairReport& r = run->rows[i];
        const std::size_t p = run->indices[i] / per_picture;
        if (r.width) {
            unread[p] = false;
            page.viewers[p].width = r.width;
            page.viewers[p].height = r.height;
        } else {
            why_unread[p] = r.error;
        }
    }
    for (std::size_t p = 0; p < run->pictures.size(); ++p) {
        page.viewers[p].name = run->pictures[p];
        if (unread[p])
            page.viewers[p].error = run->pictures[p] + ": " + why_unread[p];
    }
    std::vector<std::size_t> of_picture;
    for (const std::size_t i : run->indices)
        of_picture.push_back(i / per_picture);
    const Rows rows = rows_of(run->rows, run->indices, of_picture, [&](std::size_t p) { return unread[p]; }, say,
                              a.study_values ? &*a.study_values : nullptr);
    // Made of parts that ran with threads of their own: 0 threads in all.
    Provenance made = provenance(run->plan.factors, run->plan.codecs, run->codecs, run->plan.coder, 0);
    made.run = whole_run_header(*run).line();
    made.metrics = metric_set_text(run->plan.metrics);
    return finish(a, staging, writer, std::move(page), rows, made, say);
}

} // namespace tarvelon::lab::page
