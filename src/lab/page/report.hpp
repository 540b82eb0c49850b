// tarvelon-lab report: a sweep written out as a folder to look at in a
// browser: results.csv and results.json as the sweep writes them, index.html,
// and the pictures the page shows.
#pragma once

#include "lab/page/study_values.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

struct ReportArgs {
    std::vector<std::string> inputs; // pictures and folders of pictures, as given
    std::string factors;             // as given
    std::vector<std::string> codecs; // NAME:QUALITIES
    bool butteraugli = false;
    std::optional<std::string> metrics_list; // --metrics as given
    MetricSet metrics; // checked from it; its Butteraugli bit follows `butteraugli`
    unsigned jobs = 0; // 0: every core the process may use
    std::string scheme_coder = "effort=7"; // KEY=VALUE[,...], as given
    unsigned repeat = 1; // each row's coding, for the median of its timings
    unsigned generations = 1; // each setting coded again from its reconstruction, N times in all
    std::vector<std::string> targets; // each --target as given (KIND=V1,V2,...)
    std::string matched_anchor = "jpeg"; // the codec the Matched section compares with
    std::optional<std::string> shard; // K/N as given (checked): the report of that part of the rows
    std::vector<std::string> merge; // report folders of one run's shards, to join
    std::string cache; // the folder of rows kept across runs (run/cache.hpp); empty for none
    std::string study; // a subjective study's file (report --study), as given; empty for none
    std::optional<StudyValues> study_values; // its scales, which the command computes
    std::string out;
    bool print_index = true; // the page's path on standard output once written (Python's call has none)
};

// The file a shard's report keeps its rows in, for report --merge: a journal
// (header line and rows) of the part.
inline constexpr const char* shard_rows_name = "shard.jsonl";

// Writes the report of `pictures` (the inputs with folders listed) at the
// settings of `plan` (its factors and codecs), then the searches of
// `targets` (args.targets, checked), with the Matched section. The exit status: 0 done, 1 some row failed (the page shows it),
// 2 a folder that may not be written, 3 a file that could not be written (the
// folder is then as it was). Each failure is one call of `say`; `row_done`,
// when given, is called (from any thread) as each row and its picture are done.
[[nodiscard]] int report(const ReportArgs& args, const std::vector<std::string>& pictures,
                         SweepPlan plan, const std::vector<Target>& targets,
                         const std::function<void(const std::string&)>& say,
                         const std::function<void()>& row_done = {});

// Joins the report folders of a run's shards (args.merge) into the run's
// report in args.out, as one report of the whole run would be (but for the
// date): the rows in the run's order, every picture of every part. The
// statuses are report()'s; parts that are not of one run, or that miss or
// repeat pairs, are refused (2).
[[nodiscard]] int merge_reports(const ReportArgs& args, const std::function<void(const std::string&)>& say);

} // namespace tarvelon::lab::page
