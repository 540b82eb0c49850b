// tarvelon-lab run: its command-line options, and its plan run.
#include "lab/commands/run.hpp"

#include "lab/cli/metrics_given.hpp"
#include "lab/cli/settings.hpp"
#include "lab/outputs/files.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/memory_budget.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <new>

namespace tarvelon::lab::commands {
namespace {

// The picture read, through the scheme at the plan's factor, its metrics
// printed and its reconstruction written when asked.
int code_picture(const CheckedRun& plan)
{
    const RunOptions& a = plan.options;
    imageio::Picture pic;
    if (!load(a.picture, pic))
        return status_input;
    // Checked as a sweep checks its rows: libjxl, which writes the scheme's
    // coded form, ends the process when an allocation fails.
    unsigned threads = platform::usable_cores();
    // The width is widened to 64 bits before the multiplication, so the pixel count of a very
    // large picture is not cut to 32 bits.
    const std::uint64_t need = row_need(std::uint64_t{pic.width} * pic.height, nullptr, a.butteraugli);
    if (const auto why = one_row_room(need, threads)) {
        say(a.picture + ": " + *why);
        return status_input;
    }
    // Said before the coding starts, so the user reads what changed in the loaded picture even if
    // the evaluation then fails.
    if (const std::string changes = changes_line(a.picture, pic); !changes.empty())
        say(changes);
    // Filled by evaluate through the pointer passed to it, and read again only when --out asks for
    // the reconstruction.
    imageio::Picture decoded;
    PairReport r;
    MeasureOptions options{.threads = threads, .repeat = a.repeat};
    // The metrics chosen in the plan have to be put into the options before evaluate, which takes
    // its whole measuring setup from them.
    apply(plan.metrics, options);
    try {
        r = evaluate(a.picture, pic, plan.factor, &decoded, options, plan.coder);
    } catch (const std::bad_alloc&) {
        // The estimate made above is reused here; shifting right by 20 turns bytes into whole MiB,
        // rounded down, so 3221225472 bytes reads as 3072 MiB.
        say(a.picture + ": out of memory (the run needs about " + std::to_string(need >> 20) + " MiB)");
        return status_input;
    }
    // evaluate also reports failures in the row's error text, not only by throwing. Stopping here
    // keeps a failed run from writing a picture or printing figures.
    if (!r.error.empty()) {
        say(a.picture + ": " + r.error);
        return status_input;
    }
    // The file comes before the report: when it cannot be saved, the run ends with status_output
    // and no metrics reach standard output.
    if (!a.out.empty() && !save(a.out, decoded))
        return status_output;
    if (!print(a.json ? run_json(r) : run_text(r)))
        return stdout_failed();
    return status_done;
}

} // namespace

int run_command(const RunOptions& options)
{
    // The work is in two steps: plan_run checks the raw options, and code_picture receives the
    // CheckedRun made from them, so it parses no option text itself.
    return run_planned(plan_run(options), code_picture);
}

Command add_run(CLI::App& app)
{
    // CLI11 keeps references to the fields bound below and writes them when the command line is
    // parsed, after this function has returned. The shared pointer, copied into the action at the
    // end, keeps the fields alive until then.
    auto run = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Code and decode one picture and report the metrics");
    cmd->add_option("picture", run->picture, "BMP, PNG, PPM, PGM or JPEG picture")->required();
    // capture_default_str takes the help's default from the field as it stands at this call, so a
    // change to the initial value in RunOptions shows up in the help by itself.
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
