// tarvelon-lab: numbers, sweeps and pictures of what the spreading scheme does.
#include "imageio/output_file.hpp"
#include "imageio/picture.hpp"
#include "lab/factors.hpp"
#include "lab/heatmap.hpp"
#include "lab/inputs_guard.hpp"
#include "lab/metrics.hpp"
#include "lab/plot.hpp"
#include "lab/report.hpp"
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

// Whole text files, in full or not at all.
bool write_text(const std::string& path, const std::string& text)
{
    const io::IoResult r = io::write_file(path, text);
    if (!r)
        say(r.message(path));
    return static_cast<bool>(r);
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
    const io::IoResult r = io::read_picture(path, pic);
    if (!r)
        say(r.message(path));
    return static_cast<bool>(r);
}

bool save(const std::string& path, const io::Picture& pic)
{
    const io::IoResult r = io::write_picture(path, pic);
    if (!r)
        say(r.message(path));
    return static_cast<bool>(r);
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
    const lab::PairReport r = lab::evaluate(a.picture, pic, *s, &decoded);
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
    std::string csv, json, plot;
    unsigned jobs = 0;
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

int sweep_command(const SweepArgs& a)
{
    const auto factors = lab::parse_factors(a.factors);
    if (!factors) {
        say("--factors: '" + a.factors + "' is not a list like 0,2-8,16 of factors from 0 to 65535");
        return status_input;
    }
    const auto names = collect(a.inputs);
    if (!names || output_over_input(*names, {a.csv, a.json, a.plot}))
        return status_input;

    // Each picture is read once; one that cannot be read fails all its pairs.
    std::vector<io::Picture> pics(names->size());
    std::vector<std::string> unreadable(names->size());
    for (std::size_t i = 0; i < names->size(); ++i) {
        const io::IoResult r = io::read_picture((*names)[i], pics[i]);
        if (!r) {
            unreadable[i] = r.message((*names)[i]);
            say(unreadable[i]);
        }
    }

    const std::size_t pairs = names->size() * factors->size();
    std::vector<lab::PairReport> rows(pairs);
    const unsigned hw = tarvelon::platform::usable_cores();
    const unsigned jobs = static_cast<unsigned>(
        std::min<std::size_t>(a.jobs ? a.jobs : hw, std::max<std::size_t>(pairs, 1)));
    std::atomic<std::size_t> next{0};
    Progress progress(pairs);
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < pairs;) {
            const std::size_t p = i / factors->size();
            const std::uint16_t s = (*factors)[i % factors->size()];
            if (!unreadable[p].empty()) {
                rows[i].picture = (*names)[p];
                rows[i].factor = s;
                rows[i].weight = tarvelon::weight(s);
                rows[i].error = "cannot be read";
            } else {
                rows[i] = lab::evaluate((*names)[p], pics[p], s);
            }
            progress.step();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& t : threads)
        t.join();
    progress.finish();

    int status = status_done;
    for (const auto& r : rows)
        if (!r.error.empty()) {
            if (r.error != "cannot be read")
                say(r.picture + " at factor " + std::to_string(r.factor) + ": " + r.error);
            status = status_pair_failed;
        }

    std::string table = lab::table_header();
    for (const auto& r : rows)
        table += lab::table_row(r);
    if (!print(table))
        return stdout_failed();

    bool written = true;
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
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto& r = rows[i];
            const double db = lab::psnr(r.full.mse);
            if (r.error.empty() && std::isfinite(db))
                series[i / factors->size()].points.emplace_back(r.factor, db);
        }
        for (auto& s : series)
            std::sort(s.points.begin(), s.points.end());
        written = write_text(a.plot, lab::psnr_plot(series)) && written;
    }
    return written ? status : status_output;
}

// ---- compare

struct CompareArgs {
    std::string a, b, diff;
    bool json = false;
};

int compare_command(const CompareArgs& c)
{
    if (output_over_input({c.a, c.b}, {c.diff}))
        return status_input;
    io::Picture a, b;
    if (!load(c.a, a) || !load(c.b, b))
        return status_input;
    if (a.width != b.width || a.height != b.height) {
        say("the pictures differ in size: " + std::to_string(a.width) + " x " +
            std::to_string(a.height) + " and " + std::to_string(b.width) + " x " +
            std::to_string(b.height));
        return status_input;
    }
    const lab::Metrics m = lab::measure(a.bytes, b.bytes, a.width, a.height);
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

} // namespace

int main(int argc, char** argv)
{
    // A file size limit then fails the write (status 3, the new file removed)
    // instead of killing the program half-way with the new file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"tarvelon-lab: measures what the spreading scheme does to pictures"};
    app.require_subcommand(1);

    RunArgs run;
    auto* run_cmd = app.add_subcommand("run", "Code and decode one picture and report the metrics");
    run_cmd->add_option("picture", run.picture, "BMP or PNG picture")->required();
    run_cmd->add_option("--factor,-s", run.factor, "Spreading factor, 0 to 65535 (not 1)")
        ->capture_default_str();
    run_cmd->add_option("--out,-o", run.out, "Write the reconstruction (PNG if the name ends in .png, else BMP)");
    run_cmd->add_flag("--json", run.json, "Print one JSON object instead of text");

    SweepArgs sweep;
    auto* sweep_cmd = app.add_subcommand("sweep", "Every picture at every factor, in parallel");
    sweep_cmd->add_option("pictures", sweep.inputs, "Pictures, or folders of .bmp and .png pictures")
        ->required();
    sweep_cmd->add_option("--factors,-f", sweep.factors, "Factors, e.g. 0,2-8,16,64")->required();
    sweep_cmd->add_option("--csv", sweep.csv, "Write the table as CSV");
    sweep_cmd->add_option("--json", sweep.json, "Write the table as a JSON array");
    sweep_cmd->add_option("--plot", sweep.plot, "Write an SVG plot of PSNR against factor");
    sweep_cmd->add_option("--jobs,-j", sweep.jobs, "Threads (default: every core this process may use)")
        ->check(CLI::Range(1u, 4096u));

    CompareArgs cmp;
    auto* cmp_cmd = app.add_subcommand("compare", "Metrics between two pictures of one size");
    cmp_cmd->add_option("a", cmp.a, "First picture")->required();
    cmp_cmd->add_option("b", cmp.b, "Second picture")->required();
    cmp_cmd->add_option("--diff", cmp.diff, "Write a heat map of the absolute error (PNG or BMP)");
    cmp_cmd->add_flag("--json", cmp.json, "Print one JSON object instead of text");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        say(std::string(e.what()) + " (see --help)");
        return status_input;
    }

    if (run_cmd->parsed())
        return run_command(run);
    if (sweep_cmd->parsed())
        return sweep_command(sweep);
    return compare_command(cmp);
}
