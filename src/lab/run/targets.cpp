/*
 * Parses the text of targets and finds, for each picture and codec setting, the row nearest each
 * wanted value. parse_targets checks a text against the kinds target_kinds offers, which are those
 * whose column is in the results header. run_targets makes one task of each picture and setting
 * that takes qualities; its workers claim tasks from a shared counter and write into a vector
 * sized beforehand. Within a task the targets run one after the other over one store of measured
 * rows.
 */
#include "lab/run/targets.hpp"

#include "lab/results/results.hpp"
#include "lab/run/target_search.hpp"
#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <system_error>
#include <thread>

namespace tarvelon::lab {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Every kind a target may name, whether or not this lab's rows have its
// column (the metrics added over time: a kind is offered once its column is
// among the rows').
const std::vector<TargetKind>& known_kinds()
{
    // Static, since target_kinds() and Target::kind hand out pointers into this table, which must
    // stay valid after the call.
    static const std::vector<TargetKind> k{
        {"bpp", "rate_bpp", true, 0, unbounded, true},
        {"psnr", "psnr", true, 0, unbounded},
        {"psnr_red", "psnr_red", true, 0, unbounded},
        {"psnr_green", "psnr_green", true, 0, unbounded},
        {"psnr_blue", "psnr_blue", true, 0, unbounded},
        {"psnr_y", "psnr_y", true, 0, unbounded},
        {"psnr_yuv", "psnr_yuv", true, 0, unbounded},
        {"mse", "mse", false, 0, 255.0 * 255.0},
        {"ssim", "ssim", true, -1, 1},
        {"msssim", "msssim", true, -1, 1},
        {"msssim_db", "msssim_db", true, 0, unbounded},
        {"ssimulacra2", "ssimulacra2", true, -unbounded, 100},
        {"ciede2000", "ciede2000", false, 0, unbounded},
        {"butteraugli", "butteraugli", false, 0, unbounded, false, true},
        {"butteraugli_3norm", "butteraugli_3norm", false, 0, unbounded, false, true},
    };
    return k;
}

// The range in words for a refused value, with an infinite bound left out: bpp gives "bpp is above
// 0", ssimulacra2 "ssimulacra2 is at most 100", ssim "ssim lies from -1 to 1".
std::string range_text(const TargetKind& k)
{
    const auto n = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    if (std::isinf(k.highest))
        return std::string(k.name) + (k.above_lowest ? " is above " : " is at least ") + n(k.lowest);
    if (std::isinf(k.lowest))
        return std::string(k.name) + " is at most " + n(k.highest);
    return std::string(k.name) + " lies from " + n(k.lowest) + " to " + n(k.highest);
}

std::optional<double> value_of(const PairReport& r, const TargetKind& k)
{
    if (!r.error.empty())
        return std::nullopt;
    const auto v = column_number(r, k.column);
    // An infinite value, as the PSNR of an exact reconstruction, counts as none: no gap to a
    // target could be reckoned from it.
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// One picture and setting: every target, the rows measured once each.
void run_task(const SweepInput& in, const codecs::Setting& setting, const std::vector<Target>& targets,
              const MeasureOptions& options, PairReport* out, std::size_t& encodes)
{
    // Measured rows by quality, shared by the targets of this task. A map keeps its elements in
    // place, so a reference row_at returned stays valid when more rows are added.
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
        // A picture that could not be read is not encoded, but each target still gets its row,
        // with quality -1 and the reader's reason, so that the task's slice has no gap.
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
        // For bpp=0.5,1 the second search finds q0 and q100 here already, and calls row_at only
        // for qualities the first did not visit.
        for (const auto& [q, r] : rows)
            measured[q] = value_of(r, *target.kind);
        const SearchAsk ask{0, 100, target.value, target.kind->rises, target.kind->name};
        const SearchResult found =
            search_quality(ask, [&](int q) { return value_of(row_at(q), *target.kind); }, measured);
        if (found.quality) {
            // A quality the search returns was either in `measured` or asked through row_at, so
            // `rows` holds it. The row is copied, not moved, as several targets may keep the same
            // one.
            kept = rows.at(*found.quality);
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

std::vector<const TargetKind*> target_kinds()
{
    // The rows' columns, each between commas.
    std::string header = csv_header();
    // The last character gives way to a comma and another goes in front, so that the outermost
    // columns are enclosed too. A search for ",psnr," then cannot match psnr_y.
    header.back() = ',';
    header.insert(header.begin(), ',');
    std::vector<const TargetKind*> offered;
    for (const TargetKind& k : known_kinds()) {
        std::string column(1, ',');
        column.append(k.column).append(1, ',');
        if (header.find(column) != std::string::npos)
            offered.push_back(&k);
    }
    return offered;
}

std::optional<std::vector<Target>> parse_targets(const std::string& text, bool butteraugli, std::string& why)
{
    const std::size_t eq = text.find('=');
    // Without '=' eq is npos and the name is the whole text, so an unknown kind is reported before
    // a missing value.
    const std::string name = text.substr(0, eq);
    const TargetKind* kind = nullptr;
    std::string names;
    for (const TargetKind* k : target_kinds()) {
        names += (names.empty() ? "" : ", ") + std::string(k->name);
        if (name == k->name && (butteraugli || !k->needs_butteraugli))
            kind = k;
    }
    if (!kind) {
        const bool needs = name.rfind("butteraugli", 0) == 0 && !butteraugli;
        why = "'" + text + "': " +
              (needs ? name + " is measured only with --butteraugli"
                     : "'" + name + "' is not bpp nor a metric the run computes (" + names + ")");
        return std::nullopt;
    }
    if (eq == std::string::npos || eq + 1 == text.size()) {
        why = "'" + text + "' gives no value: give KIND=V1,V2,..., e.g. bpp=0.5,1";
        return std::nullopt;
    }
    std::vector<Target> out;
    std::size_t from = eq + 1;
    // The <= lets an empty piece after a trailing comma be seen and refused: in "bpp=0.5," the
    // second pass starts at 8, the text's length.
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string v = text.substr(from, comma - from);
        char* end = nullptr;
        const double value = v.empty() ? 0 : std::strtod(v.c_str(), &end);
        // strtod must use up the whole piece, so "1x" is refused; "inf", "nan" and an overflowing
        // "1e999" are stopped by isfinite.
        if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(value)) {
            why = "'" + text + "': '" + v + "' is not a number";
            return std::nullopt;
        }
        const bool inside = value >= kind->lowest && value <= kind->highest &&
                            !(kind->above_lowest && value == kind->lowest);
        if (!inside) {
            why = "'" + text + "': " + v + " is out of range: " + range_text(*kind);
            return std::nullopt;
        }
        out.push_back({kind, value, name + "=" + v});
        from = comma + 1;
    }
    return out;
}

bool takes_targets(const codecs::Setting& setting)
{
    return setting.codec->takes_qualities;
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
    // This also guards what follows: without tasks `threads` would be 0 and divide the budget, and
    // without targets there would be no row to point at.
    if (tasks.empty() || targets.empty())
        return run;
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(budget, tasks.size()));
    const MeasureOptions options{.butteraugli = plan.butteraugli,
                                 .threads = std::max(budget / threads, 1u),
                                 .repeat = plan.repeat};
    std::vector<std::size_t> encodes(tasks.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // fetch_add gives each index to one worker. With 2 targets, task 3 writes rows 6 and 7 and
        // its own counter, so no lock is needed.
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
    // The calling thread works too, which is why the loop above starts at 1 and the tasks get done
    // even if no thread could be started.
    worker();
    for (auto& t : pool)
        t.join();
    for (const std::size_t e : encodes)
        run.encodes += e;
    return run;
}

} // namespace tarvelon::lab
