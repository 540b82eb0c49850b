// --factors, --codec and --scheme-coder into a sweep's plan.
#include "lab/cli/settings.hpp"

#include "lab/cli/command.hpp"
#include "lab/codecs/command/command_codec.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/corpus/pictures.hpp"
#include "lab/factors.hpp"

#include <CLI/CLI.hpp>

namespace tarvelon::lab::commands {

// Both options take exactly one value each time they are given and collect them all, so a word
// after the value is not swallowed as another setting. The vector is filled when the command line
// is parsed, so it must live until then.
void add_codec_option(CLI::App& cmd, std::vector<std::string>& codecs)
{
    // The help text is put together at this call, before any --codec-file has been read.
    cmd.add_option("--codec,-c", codecs,
                   "A real codec's rows, one setting a --codec (give it again for another): qualities 0 "
                   "to 100 as in 10,30-40,90 or 10-90/20, then the codec's keys, e.g. "
                   "jxl:30-90/10:effort=9 or webpll::level=9. The codecs and their keys:\n" +
                       codecs::usage())
        ->type_name("NAME:QUALITIES[:KEY=VALUE,...]")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    // Read as the command line is, so that the --codec settings find its
    // codecs and a bad file stops the command before anything runs.
    cmd.add_option_function<std::vector<std::string>>(
           "--codec-file",
           [](const std::vector<std::string>& files) {
               // Files are added in the order given. The first bad one throws, which CLI11 treats
               // as a parse error, and later files are not read.
               for (const auto& file : files) {
                   std::string why;
                   if (!codecs::add_codec_file(file, why))
                       throw CLI::ValidationError("--codec-file", why);
               }
           },
           "A JSON file of codecs defined by their command lines, each then a --codec NAME like a "
           "built-in one (docs/lab.md, \"Codecs of your own\"); give it again for another file")
        ->type_name("FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
}

// The count, not the text, tells the two cases apart: --factors "" gives an empty string, which
// plan_settings refuses, while no --factors gives nothing, which it accepts beside a codec.
std::optional<std::string> factors_given(const CLI::Option* option, const std::string& text)
{
    return option->count() > 0 ? std::optional(text) : std::nullopt;
}

// The default shown in the help is read from text at this call, so text must hold it beforehand
// and outlive the parse.
void add_scheme_coder_option(CLI::App& command, std::string& text)
{
    command
        .add_option("--scheme-coder", text,
                    "How the scheme's coded form is coded, KEY=VALUE[,...]: effort=1..9 (libjxl's)")
        ->capture_default_str();
}

// The failure is said here, so callers only pass the refusal on and must not say a second line.
std::optional<CoderSettings> coder_settings(const std::string& text)
{
    std::string why;
    auto s = parse_coder_settings(text, why);
    if (!s)
        say("--scheme-coder: " + why);
    return s;
}

// Both ends of the range are allowed; 0 is a parse error, so at least one timing is there for the
// median.
void add_repeat(CLI::App& command, unsigned& repeat)
{
    command
        .add_option("--repeat", repeat,
                    "Code and decode each row N times; its timings are the medians")
        ->check(CLI::Range(1u, 1000u))
        ->capture_default_str();
}

// Works through coder, factors and codecs in that order and ends at the first bad one with its
// line said. The plan is built locally, so a refusal hands back nothing half filled.
std::optional<SweepPlan> plan_settings(const std::optional<std::string>& factors,
                                       const std::vector<std::string>& codecs, const std::string& scheme_coder,
                                       bool targets)
{
    SweepPlan plan;
    const auto coder = coder_settings(scheme_coder);
    if (!coder)
        return std::nullopt;
    plan.coder = *coder;
    if (factors) {
        std::string why;
        const auto list = parse_factors(*factors, &why);
        if (!list) {
            // An empty text gets its own line with the accepted forms; for any other bad text the
            // parser's reason is passed on.
            say("--factors: " + (factors->empty() ? "'' is empty: give numbers from 0 to 65535 and ranges "
                                                     "LOW-HIGH or LOW-HIGH/STEP, by commas, e.g. 0,2-8,16"
                                                   : why));
            return std::nullopt;
        }
        plan.factors = *list;
    }
    for (const auto& text : codecs) {
        std::string why;
        const auto setting =
            targets ? codecs::parse_target_setting(text, why) : codecs::parse_setting(text, why);
        if (!setting) {
            say("--codec: " + why);
            return std::nullopt;
        }
        plan.codecs.push_back(*setting);
    }
    // Compared once parsed, not as text, so a setting that spells out a key's default repeats the
    // one that leaves it out.
    if (const auto twice = codecs::repeated(plan.codecs)) {
        say("--codec: " + *twice + " is asked for twice (a key at its default value is the default)");
        return std::nullopt;
    }
    // Factors given but bad have been refused above, so this catches a command that names neither
    // kind of row.
    if (plan.factors.empty() && plan.codecs.empty()) {
        say("give the scheme's --factors, a --codec, or both (see --help)");
        return std::nullopt;
    }
    return plan;
}

// The result and shard are read together: true with shard empty means the whole set, true with
// shard filled means that part, and false means the text was refused.
bool shard_given(const std::optional<std::string>& text, std::optional<Shard>& shard)
{
    // Given empty (an unset variable in a job array's line) is no part at
    // all: it must not run the whole set on every task.
    if (!text)
        return true;
    std::string why;
    shard = parse_shard(*text, why);
    if (!shard)
        say("--shard: " + why);
    return shard.has_value();
}

std::optional<std::vector<std::string>> pictures_in(const std::vector<std::string>& inputs)
{
    auto list = list_pictures(inputs);
    // Said before the error is looked at, so the skipped files are named even when the inputs are
    // then refused.
    for (const auto& line : list.skipped)
        say(line);
    if (!list.error.empty()) {
        say(list.error);
        return std::nullopt;
    }
    // A member of a local is not moved on return by itself; without std::move the list would be
    // copied.
    return std::move(list.pictures);
}

} // namespace tarvelon::lab::commands
