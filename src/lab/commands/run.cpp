// tarvelon-lab run: its body and its command-line options.
#include "lab/commands/run.hpp"

#include "lab/cli/settings.hpp"
#include "lab/factors.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>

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
    if (const std::string changes = changes_line(a.picture, pic); !changes.empty())
        say(changes);
    imageio::Picture decoded;
    const PairReport r = evaluate(a.picture, pic, *s, &decoded,
                                  {.butteraugli = a.butteraugli,
                                   .threads = platform::usable_cores(),
                                   .repeat = a.repeat},
                                  *coder);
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
    add_scheme_coder_option(*cmd, run->scheme_coder);
    add_repeat(*cmd, run->repeat);
    return {cmd, [run] { return run_command(*run); }};
}

} // namespace tarvelon::lab::commands
