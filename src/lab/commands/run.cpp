// tarvelon-lab run: its body and its command-line options.
#include "lab/commands/run.hpp"

#include "lab/cli/metrics_given.hpp"
#include "lab/cli/settings.hpp"
#include "lab/factors.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/memory_budget.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <new>

namespace tarvelon::lab::commands {
namespace {

std::optional<std::uint16_t> one_factor(const std::string& text)
{
    const auto list = parse_factors(text);
    if (!list || list->size() != 1 || text.find('-') != std::string::npos)
        return std::nullopt;
    return list->front();
}

} // namespace

int run_command(const RunOptions& a)
{
    bool butteraugli = a.butteraugli;
    const auto set = metrics_given(a.metrics, butteraugli);
    if (!set)
        return status_input;
    const auto s = one_factor(a.factor);
    if (!s) {
        say("--factor: '" + a.factor + "' is not a factor from 0 to 65535");
        return status_input;
    }
    const auto coder = coder_settings(a.scheme_coder);
    if (!coder)
        return status_input;
    if (output_over_input({a.picture}, {a.out}))
        return status_input;
    if (const int refused = check_outputs({{"--out", a.out}}))
        return refused;
    imageio::Picture pic;
    if (!load(a.picture, pic))
        return status_input;
    // Checked as a sweep checks its rows: libjxl, which writes the scheme's
    // coded form, ends the process when an allocation fails.
    unsigned threads = platform::usable_cores();
    const std::uint64_t need = row_need(std::uint64_t{pic.width} * pic.height, nullptr, butteraugli);
    if (const auto why = one_row_room(need, threads)) {
        say(a.picture + ": " + *why);
        return status_input;
    }
    if (const std::string changes = changes_line(a.picture, pic); !changes.empty())
        say(changes);
    imageio::Picture decoded;
    PairReport r;
    MeasureOptions options{.threads = threads, .repeat = a.repeat};
    apply(*set, options);
    try {
        r = evaluate(a.picture, pic, *s, &decoded, options, *coder);
    } catch (const std::bad_alloc&) {
        say(a.picture + ": out of memory (the run needs about " + std::to_string(need >> 20) + " MiB)");
        return status_input;
    }
    if (!r.error.empty()) {
        say(a.picture + ": " + r.error);
        return status_input;
    }
    if (!a.out.empty() && !save(a.out, decoded))
        return status_output;
    if (!print(a.json ? run_json(r) : run_text(r)))
        return stdout_failed();
    return status_done;
}

Command add_run(CLI::App& app)
{
    auto run = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Code and decode one picture and report the metrics");
    cmd->add_option("picture", run->picture, "BMP, PNG, PPM, PGM or JPEG picture")->required();
    cmd->add_option("--factor,-s", run->factor, "Spreading factor, 0 to 65535 (not 1)")->capture_default_str();
    cmd->add_option("--out,-o", run->out, "Write the reconstruction (PNG if the name ends in .png, else BMP)");
    cmd->add_flag("--json", run->json, "Print one JSON object instead of text");
    cmd->add_flag("--butteraugli", run->butteraugli, "Also measure Butteraugli (slow)");
    cmd->add_option("--metrics", run->metrics, metrics_option_help)->type_name("LIST");
    add_scheme_coder_option(*cmd, run->scheme_coder);
    add_repeat(*cmd, run->repeat);
    return {cmd, [run] { return run_command(*run); }};
}

} // namespace tarvelon::lab::commands
