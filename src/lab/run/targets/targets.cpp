/*
 * Finds, for each picture and each codec setting with a lossy quality range, the rows nearest the
 * given targets. run_targets lists the picture and setting pairs, and its workers, the calling
 * thread among them, claim them by an atomic index; run_task then searches that setting's own
 * range target by target, reusing the rows earlier targets measured. Results land in a vector
 * sized before the threads start, ordered by picture, setting, then target.
 */
#include "lab/run/targets/targets.hpp"

#include "lab/results/results.hpp"
#include "lab/run/targets/target_search.hpp"
#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <system_error>
#include <thread>

namespace tarvelon::lab {

namespace {

// None for a failed row or a value that is not finite, which the search takes as a quality with
// nothing to compare.
std::optional<double> value_of(const PairReport& r, const TargetKind& k)
{
    if (!r.error.empty())
        return std::nullopt;
    const auto v = column_number(r, k.column);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// One picture and setting: every target, the rows measured once each.
void run_task(const SweepInput& in, const codecs::Setting& setting, const std::vector<Target>& targets,
              const MeasureOptions& options, PairReport* out, std::size_t& encodes)
{
    std::map<int, PairReport> rows;
    const auto row_at = [&](int q) -> const PairReport& {
        if (const auto it = rows.find(q); it != rows.end())
            return it->second;
        ++encodes;
        return rows[q] = evaluate_codec(in.name, in.picture, setting, q, options);
    };
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const Target& target = targets[t];
        PairReport& kept = out[t];
        if (!in.error.empty()) {
            kept.picture = in.name;
            kept.codec = setting.codec;
            kept.quality = -1;
            kept.options = setting.options_text();
            kept.error = in.error;
            kept.target = target.text;
            continue;
        }
        // What earlier targets measured, in this target's kind.
        std::map<int, std::optional<double>> measured;
        for (const auto& [q, r] : rows)
            measured[q] = value_of(r, *target.kind);
        // The optional holds a range here, since run_targets makes tasks only of settings
        // takes_targets accepts; a task made otherwise would dereference nothing.
        const auto [lowest, highest] = *codecs::lossy_qualities(*setting.codec, setting.options());
        const SearchAsk ask{lowest, highest, target.value, target.kind->rises, target.kind->name};
        const SearchResult found =
            search_quality(ask, [&](int q) { return value_of(row_at(q), *target.kind); }, measured);
        if (found.quality) {
            kept = rows.at(*found.quality);
            // Signed, in the metric's own unit: a row of 37.6 kept for psnr=38 has a gap of -0.4.
            kept.target_gap = found.value - target.value;
            if (!found.note.empty())
                kept.note += (kept.note.empty() ? "" : "; ") + found.note;
        } else {
            kept = PairReport{};
            kept.picture = in.name;
            kept.width = in.picture.width;
            kept.height = in.picture.height;
            kept.note = note_of(in.picture);
            kept.codec = setting.codec;
            kept.quality = -1;
            kept.options = setting.options_text();
            kept.error = found.note;
        }
        kept.target = target.text;
    }
}

} // namespace

bool takes_targets(const codecs::Setting& setting)
{
    return codecs::lossy_qualities(*setting.codec, setting.options()).has_value();
}

TargetRun run_targets(const SweepPlan& plan, const std::vector<Target>& targets)
{
    struct Task {
        std::size_t input;
        const codecs::Setting* setting;
    };
    std::vector<Task> tasks;
    for (std::size_t p = 0; p < plan.inputs.size(); ++p)
        for (const auto& c : plan.codecs)
            if (takes_targets(c))
                tasks.push_back({p, &c});
    TargetRun run;
    run.rows.resize(tasks.size() * targets.size());
    // Leaves before the division by `threads`, which is 0 without tasks, and before a pointer is
    // taken into an empty vector.
    if (tasks.empty() || targets.empty())
        return run;
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(budget, tasks.size()));
    // A budget of 8 and 3 tasks give 3 workers, each measuring with 8 / 3 = 2 threads.
    const MeasureOptions options = row_options(plan, std::max(budget / threads, 1u));
    std::vector<std::size_t> encodes(tasks.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // Index i goes to one worker alone, which writes only its targets.size() rows from i *
        // targets.size() on and encodes[i], so these need no lock.
        for (std::size_t i; (i = next.fetch_add(1)) < tasks.size();)
            run_task(plan.inputs[tasks[i].input], *tasks[i].setting, targets, options,
                     &run.rows[i * targets.size()], encodes[i]);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // the threads there take the tasks
        }
    }
    worker();
    for (auto& t : pool)
        t.join();
    // Summed after the joins, when no worker writes its count any more.
    for (const std::size_t e : encodes)
        run.encodes += e;
    return run;
}

} // namespace tarvelon::lab
