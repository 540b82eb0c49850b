// tarvelon-lab: numbers, sweeps and pictures of what the spreading scheme does.
#include "imageio/output_file.hpp"
#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/factors.hpp"
#include "lab/heatmap.hpp"
#include "lab/inputs_guard.hpp"
#include "lab/metrics.hpp"
#include "lab/page/report.hpp"
#include "lab/merge.hpp"
#include "lab/plot.hpp"
#include "lab/report.hpp"
#include "lab/row_plan.hpp"
#include "lab/sweep.hpp"
#include "lab/version.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
namespace lab = tarvelon::lab;

enum Status : int {
    status_done = 0,
    status_pair_failed = 1,  // some pair of a sweep failed; the rest ran
    status_input = 2,        // usage, or a picture that cannot be read or coded
    status_output = 3,       // an output file cannot be written
};

void say(const std::string& line)
{
    std::fprintf(stderr, "tarvelon-lab: %s\n", line.c_str());
}

// Says the failure of a file's read or write; true when there was none.
bool done(const io::IoResult& r, const std::string& path)
{
    if (!r)
        say(r.message(path));
    return static_cast<bool>(r);
}

// Whole files, in full or not at all: the text outputs, and the codecs' files
// that --keep writes byte for byte.
bool write_text(const std::string& path, const std::string& text)
{
    return done(io::write_file(path, text), path);
}

bool write_bytes(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return done(io::write_file(path, bytes), path);
}

bool print(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int stdout_failed()
{
    say(std::string("standard output: write failed: ") + std::strerror(errno));
    return status_output;
}

bool load(const std::string& path, io::Picture& pic)
{
    return done(io::read_picture(path, pic), path);
}

bool save(const std::string& path, const io::Picture& pic)
{
    return done(io::write_picture(path, pic), path);
}

// Before anything is read or written: no output may replace an input.
bool output_over_input(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    const auto why = lab::InputFiles(inputs).refusal(outputs);
    if (why)
        say(*why);
    return why.has_value();
}

std::optional<std::uint16_t> one_factor(const std::string& text)
{
    const auto list = lab::parse_factors(text);
    if (!list || list->size() != 1 || text.find('-') != std::string::npos)
        return std::nullopt;
    return list->front();
}

// ---- run

struct RunArgs {
    std::string picture;
    std::string factor = "2";
    std::string out;
    bool json = false;
    bool butteraugli = false;
};

int run_command(const RunArgs& a)
{
    const auto s = one_factor(a.factor);
    if (!s) {
        say("--factor: '" + a.factor + "' is not a factor from 0 to 65535");
        return status_input;
    }
    if (output_over_input({a.picture}, {a.out}))
        return status_input;
    io::Picture pic;
    if (!load(a.picture, pic))
        return status_input;
    io::Picture decoded;
    const lab::PairReport r = lab::evaluate(
        a.picture, pic, *s, &decoded,
        {.butteraugli = a.butteraugli, .threads = tarvelon::platform::usable_cores()});
    if (!r.error.empty()) {
        say(a.picture + ": " + r.error);
        return status_input;
    }
    if (!a.out.empty() && !save(a.out, decoded))
        return status_output;
    if (!print(a.json ? lab::run_json(r) : lab::run_text(r)))
        return stdout_failed();
    return status_done;
}

// ---- sweep

struct SweepArgs {
    std::vector<std::string> inputs;
    std::string factors;
    std::vector<std::string> codecs;
    std::string csv, json, plot, rd_plot, keep;
    bool butteraugli = false;
    unsigned jobs = 0;
    std::string shard, journal;
    bool resume = false;
};

bool picture_name(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bmp" || ext == ".png";
}

// Pictures named directly, and the .bmp and .png files of folders (sorted).
std::optional<std::vector<std::string>> collect(const std::vector<std::string>& inputs)
{
    std::vector<std::string> out;
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && picture_name(it->path()))
                    found.push_back(it->path().string());
            if (ec) {
                say(in + ": cannot list: " + ec.message());
                return std::nullopt;
            }
            std::sort(found.begin(), found.end());
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::exists(in, ec)) {
            out.push_back(in);
        } else {
            say(in + ": no such file or folder");
            return std::nullopt;
        }
    }
    if (out.empty()) {
        say("no .bmp or .png pictures to sweep");
        return std::nullopt;
    }
    return out;
}

class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO)) { draw(); }
    void step()
    {
        std::lock_guard lock(mutex_);
        ++done_;
        draw();
    }
    void finish()
    {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }

private:
    void draw()
    {
        if (!shown_)
            return;
        constexpr std::size_t bar = 40;
        const std::size_t filled = total_ ? done_ * bar / total_ : bar;
        std::string line = "\r[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " +
                           std::to_string(done_) + "/" + std::to_string(total_);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    std::size_t total_, done_ = 0;
    bool shown_;
    std::mutex mutex_;
};

// The picture's file name without its extension: the start of its kept files' names.
std::string stem(const std::string& picture)
{
    return fs::path(picture).stem().string();
}

// The file --keep writes for a picture's row: a codec's file as it came from
// the codec, or the scheme's reconstruction as PNG.
std::string kept_name(const std::string& dir, const std::string& picture,
                      const lab::codecs::Codec* codec, int quality, std::uint16_t factor)
{
    const std::string base = (fs::path(dir) / stem(picture)).string();
    return codec ? base + "." + codec->name + "-q" + std::to_string(quality) + "." + codec->extension
                 : base + ".scheme-s" + std::to_string(factor) + ".png";
}

// Every file --keep would write for the plan's rows of these pictures.
std::vector<std::string> kept_names(const std::string& dir, const std::vector<std::string>& pictures,
                                    const lab::SweepPlan& plan)
{
    std::vector<std::string> out;
    for (const auto& p : pictures) {
        for (const std::uint16_t s : plan.factors)
            out.push_back(kept_name(dir, p, nullptr, 0, s));
        for (const auto& setting : plan.codecs)
            for (const int q : setting.qualities)
                out.push_back(kept_name(dir, p, setting.codec, q, 0));
    }
    return out;
}

// --keep: what each row produced, as it is done. Failures are said at once and
// remembered; the sweep goes on.
class Keeper {
public:
    explicit Keeper(std::string dir) : dir_(std::move(dir)) {}
    void operator()(const lab::RowOutput& out)
    {
        const lab::PairReport& r = out.row;
        if (dir_.empty() || !r.error.empty())
            return;
        const std::string name = kept_name(dir_, r.picture, r.codec, r.quality, r.factor);
        if (!(r.codec ? write_bytes(name, out.encoded) : save(name, out.decoded)))
            failed_ = true;
    }
    [[nodiscard]] bool failed() const { return failed_; }

private:
    std::string dir_;
    std::atomic<bool> failed_{false};
};

// The settings of a sweep or a report: the scheme's factors and the codecs'
// qualities, checked before anything runs.
std::optional<lab::SweepPlan> plan_settings(const std::optional<std::string>& factors,
                                            const std::vector<std::string>& codecs)
{
    lab::SweepPlan plan;
    if (factors) {
        const auto list = lab::parse_factors(*factors);
        if (!list) {
            say("--factors: '" + *factors + "' is not a list like 0,2-8,16 of factors from 0 to 65535");
            return std::nullopt;
        }
        plan.factors = *list;
    }
    for (const auto& text : codecs) {
        std::string why;
        const auto setting = lab::codecs::parse_setting(text, why);
        if (!setting) {
            say("--codec: " + why);
            return std::nullopt;
        }
        plan.codecs.push_back(*setting);
    }
    if (plan.factors.empty() && plan.codecs.empty()) {
        say("give the scheme's --factors, a --codec, or both (see --help)");
        return std::nullopt;
    }
    return plan;
}

// --shard as given: nothing when it was not; false (said) when it is not K/N.
bool shard_given(const std::string& text, std::optional<lab::Shard>& shard)
{
    if (text.empty())
        return true;
    std::string why;
    shard = lab::parse_shard(text, why);
    if (!shard)
        say("--shard: " + why);
    return shard.has_value();
}

int sweep_command(const SweepArgs& a, const std::optional<std::string>& factors)
{
    // Everything the command line says is checked before anything runs.
    auto settings = plan_settings(factors, a.codecs);
    if (!settings)
        return status_input;
    lab::SweepPlan& plan = *settings;
    lab::RowScope scope{.shard = std::nullopt, .journal = a.journal, .resume = a.resume};
    if (!shard_given(a.shard, scope.shard))
        return status_input;
    if (a.resume && a.journal.empty()) {
        say("--resume goes on with a --journal: give one");
        return status_input;
    }
    if (!a.plot.empty() && plan.factors.empty()) {
        say("--plot draws the scheme's PSNR against its factor: it needs --factors");
        return status_input;
    }
    const auto names = collect(a.inputs);
    if (!names)
        return status_input;
    std::vector<std::string> outputs{a.csv, a.json, a.plot, a.rd_plot, a.keep, a.journal};
    if (!a.keep.empty()) {
        const auto kept = kept_names(a.keep, *names, plan);
        outputs.insert(outputs.end(), kept.begin(), kept.end());
    }
    if (output_over_input(*names, outputs))
        return status_input;
    if (!a.keep.empty()) {
        std::map<std::string, std::string> seen;
        for (const auto& n : *names)
            if (const auto [at, fresh] = seen.emplace(stem(n), n); !fresh) {
                say("--keep: " + at->second + " and " + n + " would keep files under one name, '" +
                    at->first + "'");
                return status_input;
            }
        std::error_code ec;
        fs::create_directories(a.keep, ec);
        if (ec || !fs::is_directory(a.keep)) {
            say(a.keep + ": cannot create the folder: " + (ec ? ec.message() : "not a folder"));
            return status_output;
        }
    }

    plan.butteraugli = a.butteraugli;
    plan.jobs = a.jobs;
    plan.inputs.resize(names->size());
    std::string why;
    int refused = status_done;
    auto rows_plan = lab::RowPlan::make(
        *names, plan, scope, lab::sweep_header("sweep", *names, factors, a.codecs, a.butteraugli, scope.shard),
        why, refused);
    if (!rows_plan) {
        say(why);
        return refused;
    }
    if (const auto* j = rows_plan->journal(); j && j->torn_line())
        say(a.journal + ":" + std::to_string(*j->torn_line()) +
            ": the last line was cut short (the run was stopped); dropped, its row runs again");
    plan.inputs = lab::read_inputs(*names, lab::pictures_needed(plan, names->size()));
    for (const auto& in : plan.inputs)
        if (!in.error.empty())
            say(in.error);
    Progress progress(plan.rows ? plan.rows->size() : lab::row_count(plan));
    Keeper keep(a.keep);
    const std::vector<lab::PairReport> rows = rows_plan->all(lab::run_sweep(plan, [&](const lab::RowOutput& out) {
        keep(out);
        rows_plan->completed(out.row);
        progress.step();
    }));
    progress.finish();
    const bool journaled = rows_plan->finish(why);
    if (!journaled)
        say(why);

    int status = status_done;
    for (const auto& r : rows) {
        if (r.error.empty())
            continue;
        if (r.error != "cannot be read")
            say(lab::failure_line(r));
        status = status_pair_failed;
    }

    std::string table = lab::table_header(a.butteraugli);
    for (const auto& r : rows)
        table += lab::table_row(r, a.butteraugli);
    if (!print(table))
        return stdout_failed();

    bool written = !keep.failed() && journaled;
    if (!a.csv.empty()) {
        std::string csv = lab::csv_header();
        for (const auto& r : rows)
            csv += lab::csv_row(r);
        written = write_text(a.csv, csv) && written;
    }
    if (!a.json.empty())
        written = write_text(a.json, lab::json_array(rows)) && written;
    if (!a.plot.empty()) {
        std::vector<lab::Series> series(names->size());
        for (std::size_t p = 0; p < names->size(); ++p)
            series[p].name = (*names)[p];
        const std::size_t per_picture = lab::row_count(plan) / names->size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            const double db = lab::psnr(r.full.mse);
            if (!r.codec && r.error.empty() && std::isfinite(db))
                series[rows_plan->indices()[i] / per_picture].points.emplace_back(r.factor, db);
        }
        for (auto& s : series)
            std::sort(s.points.begin(), s.points.end());
        written = write_text(a.plot, lab::psnr_plot(series)) && written;
    }
    if (!a.rd_plot.empty())
        written = write_text(a.rd_plot, lab::rd_plot(rows)) && written;
    return written ? status : status_output;
}

// ---- merge

struct MergeArgs {
    std::vector<std::string> parts;
    std::string csv, json, rd_plot;
    bool allow_missing = false;
};

int merge_command(const MergeArgs& a)
{
    if (output_over_input(a.parts, {a.csv, a.json, a.rd_plot}))
        return status_input;
    std::string why;
    int status = status_done;
    const auto run = lab::merge_parts(a.parts, a.allow_missing, why, status);
    if (!run) {
        say(why);
        return status;
    }
    for (const auto& r : run->rows)
        if (!r.error.empty()) {
            if (r.error != "cannot be read")
                say(lab::failure_line(r));
            status = status_pair_failed;
        }
    std::string table = lab::table_header(run->butteraugli);
    for (const auto& r : run->rows)
        table += lab::table_row(r, run->butteraugli);
    if (!print(table))
        return stdout_failed();
    bool written = true;
    if (!a.csv.empty()) {
        std::string csv = lab::csv_header();
        for (const auto& r : run->rows)
            csv += lab::csv_row(r);
        written = write_text(a.csv, csv) && written;
    }
    if (!a.json.empty())
        written = write_text(a.json, lab::json_array(run->rows)) && written;
    if (!a.rd_plot.empty())
        written = write_text(a.rd_plot, lab::rd_plot(run->rows)) && written;
    return written ? status : status_output;
}

// ---- report

int report_command(const lab::page::ReportArgs& a, const std::optional<std::string>& factors)
{
    if (!a.merge.empty()) {
        if (!a.inputs.empty() || factors || !a.codecs.empty() || !a.shard.empty()) {
            say("report --merge joins shard reports as they are: it takes no pictures, settings or --shard");
            return status_input;
        }
        if (output_over_input(a.merge, {a.out}))
            return status_input;
        return lab::page::merge_reports(a, say);
    }
    if (a.inputs.empty()) {
        say("report: give the pictures (or --merge with shard reports)");
        return status_input;
    }
    std::optional<lab::Shard> shard;
    if (!shard_given(a.shard, shard))
        return status_input;
    const auto plan = plan_settings(factors, a.codecs);
    if (!plan)
        return status_input;
    const auto names = collect(a.inputs);
    if (!names)
        return status_input;
    return lab::page::report(a, *names, *plan, say);
}

// ---- compare

struct CompareArgs {
    std::string a, b, diff;
    bool json = false;
    bool butteraugli = false;
};

int compare_command(const CompareArgs& c)
{
    if (output_over_input({c.a, c.b}, {c.diff}))
        return status_input;
    // Both pictures at once: decoding a large PNG costs more than the metrics.
    io::Picture a, b;
    io::IoResult second;
    std::thread reader([&] { second = io::read_picture(c.b, b); });
    const bool first = load(c.a, a);
    reader.join();
    if (!first || !done(second, c.b))
        return status_input;
    if (a.width != b.width || a.height != b.height) {
        say("the pictures differ in size: " + std::to_string(a.width) + " x " +
            std::to_string(a.height) + " and " + std::to_string(b.width) + " x " +
            std::to_string(b.height));
        return status_input;
    }
    const lab::Metrics m =
        lab::measure(a.bytes, b.bytes, a.width, a.height,
                     {.butteraugli = c.butteraugli, .threads = tarvelon::platform::usable_cores()});
    if (!m.butteraugli_error.empty()) {
        say(m.butteraugli_error);
        return status_input;
    }
    if (!c.diff.empty() && !save(c.diff, lab::error_heatmap(a, b)))
        return status_output;
    std::string out;
    if (c.json)
        out = "{\"width\": " + std::to_string(a.width) + ", \"height\": " + std::to_string(a.height) +
              ", " + lab::metrics_json_fields(m) + "}\n";
    else
        out = "size            " + std::to_string(a.width) + " x " + std::to_string(a.height) + "\n" +
              lab::metrics_text(m);
    return print(out) ? status_done : stdout_failed();
}

// --factors as given, or nothing when it was not: given empty is an error.
std::optional<std::string> factors_given(const CLI::Option* option, const std::string& text)
{
    return option->count() > 0 ? std::optional(text) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit then fails the write (status 3, the new file removed)
    // instead of killing the program half-way with the new file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"tarvelon-lab: measures what the spreading scheme does to pictures"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tarvelon-lab ") + lab::version);

    RunArgs run;
    auto* run_cmd = app.add_subcommand("run", "Code and decode one picture and report the metrics");
    run_cmd->add_option("picture", run.picture, "BMP or PNG picture")->required();
    run_cmd->add_option("--factor,-s", run.factor, "Spreading factor, 0 to 65535 (not 1)")
        ->capture_default_str();
    run_cmd->add_option("--out,-o", run.out, "Write the reconstruction (PNG if the name ends in .png, else BMP)");
    run_cmd->add_flag("--json", run.json, "Print one JSON object instead of text");
    run_cmd->add_flag("--butteraugli", run.butteraugli, "Also measure Butteraugli (slow)");

    SweepArgs sweep;
    auto* sweep_cmd = app.add_subcommand("sweep", "Every picture at every factor and codec setting, in parallel");
    sweep_cmd->add_option("pictures", sweep.inputs, "Pictures, or folders of .bmp and .png pictures")
        ->required();
    auto* factors_opt =
        sweep_cmd->add_option("--factors,-f", sweep.factors, "The scheme's factors, e.g. 0,2-8,16,64");
    std::string codec_names;
    for (const auto* c : lab::codecs::all())
        codec_names += std::string(codec_names.empty() ? "" : ", ") + c->name;
    sweep_cmd->add_option("--codec,-c", sweep.codecs,
                          "A real codec at qualities 0 to 100, e.g. jpeg:10,30-40,90 (" + codec_names +
                              "); repeatable")
        ->allow_extra_args(false);
    sweep_cmd->add_option("--csv", sweep.csv, "Write the table as CSV");
    sweep_cmd->add_option("--json", sweep.json, "Write the table as a JSON array");
    sweep_cmd->add_option("--plot", sweep.plot, "Write an SVG plot of the scheme's PSNR against factor");
    sweep_cmd->add_option("--rd-plot", sweep.rd_plot,
                          "Write an SVG plot of PSNR, SSIM (and Butteraugli) against bits per pixel");
    sweep_cmd->add_option("--keep", sweep.keep,
                          "Write each row's output into this folder: codec files, scheme reconstructions");
    sweep_cmd->add_flag("--butteraugli", sweep.butteraugli, "Also measure Butteraugli (slow)");
    sweep_cmd->add_option("--jobs,-j", sweep.jobs, "Threads in all (default: every core this process may use)")
        ->check(CLI::Range(1u, 4096u));
    sweep_cmd->add_option("--shard", sweep.shard,
                          "Run part K of N (K from 0) of the pairs, split by expected cost; merge joins the parts");
    sweep_cmd->add_option("--journal", sweep.journal,
                          "Append each row to this JSON-lines file as it completes (durable within a second)");
    sweep_cmd->add_flag("--resume", sweep.resume,
                        "Go on with the --journal of an earlier run of the same arguments: run only its missing rows");

    CompareArgs cmp;
    auto* cmp_cmd = app.add_subcommand("compare", "Metrics between two pictures of one size");
    cmp_cmd->add_option("a", cmp.a, "First picture")->required();
    cmp_cmd->add_option("b", cmp.b, "Second picture")->required();
    cmp_cmd->add_option("--diff", cmp.diff, "Write a heat map of the absolute error (PNG or BMP)");
    cmp_cmd->add_flag("--json", cmp.json, "Print one JSON object instead of text");
    cmp_cmd->add_flag("--butteraugli", cmp.butteraugli, "Also measure Butteraugli (slow)");

    lab::page::ReportArgs rep;
    auto* rep_cmd = app.add_subcommand("report", "A sweep as a folder with a page to look at in a browser");
    rep_cmd->add_option("pictures", rep.inputs, "Pictures, or folders of .bmp and .png pictures");
    auto* rep_factors = rep_cmd->add_option("--factors,-f", rep.factors, "The scheme's factors, e.g. 0,2-8,16,64");
    rep_cmd->add_option("--codec,-c", rep.codecs, "A real codec at qualities, as in sweep; repeatable")
        ->allow_extra_args(false);
    rep_cmd->add_flag("--butteraugli", rep.butteraugli, "Also measure Butteraugli (slow)");
    rep_cmd->add_option("--jobs,-j", rep.jobs, "Threads (default: every core this process may use)")
        ->check(CLI::Range(1u, 4096u));
    rep_cmd->add_option("--shard", rep.shard, "Report part K of N (K from 0) of the pairs; --merge joins the parts");
    rep_cmd->add_option("--merge", rep.merge, "Join these shard reports (report --shard) into one")
        ->allow_extra_args(true);
    rep_cmd->add_option("--out,-o", rep.out,
                        "Folder to write: new, empty, or holding an earlier report (replaced whole)")
        ->required();

    MergeArgs merge;
    auto* merge_cmd = app.add_subcommand("merge", "Join the journals of a sharded run's parts into the run's rows");
    merge_cmd->add_option("parts", merge.parts, "The parts' journals (sweep --shard K/N --journal FILE)")->required();
    merge_cmd->add_option("--csv", merge.csv, "Write the rows as CSV");
    merge_cmd->add_option("--json", merge.json, "Write the rows as a JSON array");
    merge_cmd->add_option("--rd-plot", merge.rd_plot,
                          "Write an SVG plot of PSNR, SSIM (and Butteraugli) against bits per pixel");
    merge_cmd->add_flag("--allow-missing", merge.allow_missing, "Merge the rows there are when pairs are in no part");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return print(std::string(e.what()) + "\n") ? status_done : stdout_failed();
    } catch (const CLI::ParseError& e) {
        say(std::string(e.what()) + " (see --help)");
        return status_input;
    }

    if (run_cmd->parsed())
        return run_command(run);
    if (sweep_cmd->parsed())
        return sweep_command(sweep, factors_given(factors_opt, sweep.factors));
    if (rep_cmd->parsed())
        return report_command(rep, factors_given(rep_factors, rep.factors));
    if (merge_cmd->parsed())
        return merge_command(merge);
    return compare_command(cmp);
}
