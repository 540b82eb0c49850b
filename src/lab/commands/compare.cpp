// tarvelon-lab compare: its command-line options, and its plan run.
#include "lab/commands/compare.hpp"

#include "lab/cli/metrics_given.hpp"
#include "lab/metrics/heatmap.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/outputs/files.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/memory_budget.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <new>
#include <thread>

namespace tarvelon::lab::commands {

namespace {

// Both pictures read, their metrics printed and the heat map written when
// asked.
int measure_pair(const CheckedCompare& plan)
{
    const CompareOptions& c = plan.options;
    // Both pictures at once: decoding a large PNG costs more than the metrics.
    imageio::Picture a, b;
    imageio::IoResult second;
    const auto read_second = [&] { second = imageio::read_picture(c.distorted, b); };
    std::thread reader;
    try {
        reader = std::thread(read_second);
    } catch (const std::system_error&) {
        read_second(); // no thread to be had: one after the other
    }
    const bool first = load(c.reference, a);
    if (reader.joinable())
        reader.join();
    if (!first || !done(second, c.distorted))
        return status_input;
    if (a.width != b.width || a.height != b.height) {
        say("the pictures differ in size: " + std::to_string(a.width) + " x " +
            std::to_string(a.height) + " and " + std::to_string(b.width) + " x " +
            std::to_string(b.height));
        return status_input;
    }
    // Checked as a sweep checks its rows: libjxl, which measures
    // Butteraugli, ends the process when an allocation fails.
    unsigned threads = platform::usable_cores();
    const std::uint64_t need = compare_need(std::uint64_t{a.width} * a.height, c.butteraugli);
    if (const auto why = one_row_room(need, threads)) {
        say(c.distorted + ": " + *why);
        return status_input;
    }
    // Once both are read and fit in memory: a refusal stays one line.
    for (const auto& [name, pic] : {std::pair{&c.reference, &a}, std::pair{&c.distorted, &b}})
        if (const std::string changes = changes_line(*name, *pic); !changes.empty())
            say(changes);
    MeasureOptions options{.threads = threads};
    apply(plan.metrics, options);
    Metrics m;
    try {
        m = measure(a.bytes, b.bytes, a.width, a.height, options);
    } catch (const std::bad_alloc&) {
        say(c.distorted + ": out of memory (the metrics need about " + std::to_string(need >> 20) + " MiB)");
        return status_input;
    }
    if (!m.butteraugli_error.empty()) {
        say(m.butteraugli_error);
        return status_input;
    }
    if (!c.diff.empty() && !save(c.diff, error_heatmap(a, b)))
        return status_output;
    std::string out;
    if (c.json)
        out = metrics_json(m, a.width, a.height);
    else
        out = "size            " + std::to_string(a.width) + " x " + std::to_string(a.height) + "\n" +
              metrics_text(m);
    return print(out) ? status_done : stdout_failed();
}

} // namespace

int compare_command(const CompareOptions& options)
{
    return run_planned(plan_compare(options), measure_pair);
}

Command add_compare(CLI::App& app)
{
    auto cmp = std::make_shared<CompareOptions>();
    auto* cmd = app.add_subcommand("compare", "Metrics of a distorted picture against its reference, of one size");
    cmd->add_option("REFERENCE", cmp->reference,
                    "The original (BMP, PNG, PPM, PGM or JPEG); Butteraugli measures against it")
        ->required();
    cmd->add_option("DISTORTED", cmp->distorted, "The picture to measure: a reconstruction, a decoded file")
        ->required();
    cmd->add_option("--diff", cmp->diff, "Write a heat map of the absolute error (PNG or BMP)");
    cmd->add_flag("--json", cmp->json, "Print one JSON object instead of text");
    cmd->add_flag("--butteraugli", cmp->butteraugli, "Also measure Butteraugli (slow)");
    cmd->add_option("--metrics", cmp->metrics, metrics_option_help)->type_name("LIST");
    return {cmd, [cmp] { return compare_command(*cmp); }};
}

} // namespace tarvelon::lab::commands
