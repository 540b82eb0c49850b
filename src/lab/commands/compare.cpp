// tarvelon-lab compare: its body and its command-line options.
#include "lab/commands/compare.hpp"

#include "lab/commands/files.hpp"
#include "lab/heatmap.hpp"
#include "lab/metrics.hpp"
#include "lab/results.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <thread>

namespace tarvelon::lab::commands {

int compare_command(const CompareOptions& c)
{
    if (output_over_input({c.a, c.b}, {c.diff}))
        return status_input;
    // Both pictures at once: decoding a large PNG costs more than the metrics.
    imageio::Picture a, b;
    imageio::IoResult second;
    std::thread reader([&] { second = imageio::read_picture(c.b, b); });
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
    const Metrics m = measure(a.bytes, b.bytes, a.width, a.height,
                              {.butteraugli = c.butteraugli, .threads = platform::usable_cores()});
    if (!m.butteraugli_error.empty()) {
        say(m.butteraugli_error);
        return status_input;
    }
    if (!c.diff.empty() && !save(c.diff, error_heatmap(a, b)))
        return status_output;
    std::string out;
    if (c.json)
        out = "{\"width\": " + std::to_string(a.width) + ", \"height\": " + std::to_string(a.height) +
              ", " + metrics_json_fields(m) + "}\n";
    else
        out = "size            " + std::to_string(a.width) + " x " + std::to_string(a.height) + "\n" +
              metrics_text(m);
    return print(out) ? status_done : stdout_failed();
}

Command add_compare(CLI::App& app)
{
    auto cmp = std::make_shared<CompareOptions>();
    auto* cmd = app.add_subcommand("compare", "Metrics between two pictures of one size");
    cmd->add_option("a", cmp->a, "First picture")->required();
    cmd->add_option("b", cmp->b, "Second picture")->required();
    cmd->add_option("--diff", cmp->diff, "Write a heat map of the absolute error (PNG or BMP)");
    cmd->add_flag("--json", cmp->json, "Print one JSON object instead of text");
    cmd->add_flag("--butteraugli", cmp->butteraugli, "Also measure Butteraugli (slow)");
    return {cmd, [cmp] { return compare_command(*cmp); }};
}

} // namespace tarvelon::lab::commands
