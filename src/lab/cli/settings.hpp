// The settings of a sweep or a report, from the command line: the pictures,
// the scheme's --factors, the codecs' --codec qualities and --scheme-coder,
// checked before anything runs; and the --repeat of every command that codes
// rows.
#pragma once

#include "lab/corpus/shards.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace tarvelon::lab::commands {

// --codec NAME:QUALITIES[:KEY=VALUE,...], one setting each time it is given,
// with every codec's form in its help; and --codec-file FILE, whose codecs
// (lab/codecs/command) are added as the command line is parsed, a bad file
// a parse error.
void add_codec_option(CLI::App& cmd, std::vector<std::string>& codecs);

// --factors as given, or nothing when it was not: given empty is an error.
[[nodiscard]] std::optional<std::string> factors_given(const CLI::Option* option, const std::string& text);

// --scheme-coder KEY=VALUE[,...] on a command, into `text` (its default:
// "effort=7").
void add_scheme_coder_option(CLI::App& command, std::string& text);

// --scheme-coder's settings; nothing (and said in one line) when the text is
// not one.
[[nodiscard]] std::optional<CoderSettings> coder_settings(const std::string& text);

// The plan's factors, codecs and scheme coder (no inputs yet); nothing (and
// said) when a setting is malformed or there is no factor or codec at all.
// With `targets`, a lossy codec may come without qualities ("jpeg",
// "webp:method=6", "webp::method=6"): it then has only its targets' rows.
[[nodiscard]] std::optional<SweepPlan> plan_settings(const std::optional<std::string>& factors,
                                                     const std::vector<std::string>& codecs,
                                                     const std::string& scheme_coder, bool targets = false);

// --repeat N of run, sweep and report: each row codes and decodes N times and
// reports the median times.
void add_repeat(CLI::App& command, unsigned& repeat);

// --shard as given: nothing when it was not given; false (and said) when it
// is not K/N with K below N.
[[nodiscard]] bool shard_given(const std::optional<std::string>& text, std::optional<Shard>& shard);

// The pictures of the inputs (lab/corpus/pictures.hpp), each folder's
// skipped files said; nothing, and why said, when there is nothing to run on.
[[nodiscard]] std::optional<std::vector<std::string>> pictures_in(const std::vector<std::string>& inputs);

} // namespace tarvelon::lab::commands
