/*
 * Expands a sweep plan into numbered rows, one for each picture and setting, and measures them on
 * a pool of threads. The numbering is fixed by the order in which tasks lists them, and
 * pictures_needed relies on the same order to tell which pictures a selection of rows uses. Those
 * flags let read_inputs skip the rest before run_sweep does the work.
 */
#include "lab/sweep.hpp"

#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarvelon::lab {

std::vector<SweepInput> read_inputs(const std::vector<std::string>& names, const std::vector<bool>& needed)
{
    // Sized to the names from the start, so skipped and unreadable pictures keep their place and
    // the input numbers in the tasks stay right.
    std::vector<SweepInput> inputs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        inputs[i].name = names[i];
        // A skipped picture has no error and no pixels, so run_sweep would not notice it: the
        // flags must cover the rows that will run.
        if (!needed.empty() && !needed[i])
            continue;
        const imageio::IoResult r = imageio::read_picture(names[i], inputs[i].picture);
        if (!r)
            inputs[i].error = r.reason();
    }
    return inputs;
}

std::vector<std::string> input_lines(const std::vector<SweepInput>& inputs)
{
    std::vector<std::string> lines;
    for (const auto& in : inputs)
        if (!in.error.empty())
            lines.push_back(in.name + ": " + in.error);
        else if (!in.picture.notes.empty())
            lines.push_back(changes_line(in.name, in.picture));
    return lines;
}

namespace {

// What one row runs: the scheme at a factor, or a codec at a quality.
struct Task {
    std::size_t input;
    // Points into the plan's codecs, so the plan must outlive the tasks.
    const codecs::Setting* codec; // nullptr for the scheme
    int setting;                  // the factor or the quality
};

std::vector<Task> tasks(const SweepPlan& plan)
{
    // Row numbers follow from this nesting. With two factors and one codec at three qualities a
    // picture has 5 rows, so row 7 is the second picture at the codec's first quality.
    std::vector<Task> out;
    for (std::size_t p = 0; p < plan.inputs.size(); ++p) {
        for (const std::uint16_t s : plan.factors)
            out.push_back({p, nullptr, s});
        for (const auto& c : plan.codecs)
            for (const int q : c.qualities)
                out.push_back({p, &c, q});
    }
    return out;
}

std::size_t settings_count(const SweepPlan& plan)
{
    // Must count exactly what tasks lists for one picture, or row numbers would point at the wrong
    // pictures.
    std::size_t per_picture = plan.factors.size();
    for (const auto& c : plan.codecs)
        per_picture += c.qualities.size();
    return per_picture;
}

} // namespace

std::size_t row_count(const SweepPlan& plan)
{
    return plan.inputs.size() * settings_count(plan);
}

std::vector<bool> pictures_needed(const SweepPlan& plan, std::size_t pictures)
{
    std::vector<bool> needed(pictures, !plan.rows);
    const std::size_t per_picture = settings_count(plan);
    // With 5 rows a picture, rows 3 and 12 need pictures 0 and 2. The check on per_picture avoids
    // a division by zero; the row numbers must be below row_count.
    if (plan.rows && per_picture)
        for (const std::size_t r : *plan.rows)
            needed[r / per_picture] = true;
    return needed;
}

std::vector<PairReport> run_sweep(const SweepPlan& plan, const RowSink& sink)
{
    std::vector<Task> all = tasks(plan);
    std::vector<std::size_t> index(all.size());
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    if (plan.rows) {
        std::vector<Task> chosen;
        for (const std::size_t r : *plan.rows)
            chosen.push_back(all.at(r));
        all = std::move(chosen);
        // Keeps the numbers from the full plan, so the sink is told row 12 even when it is the
        // second of two chosen.
        index = *plan.rows;
    }
    std::vector<PairReport> rows(all.size());
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    // No more threads than rows, and at least one, since the budget is divided by this below. A
    // budget of 16 for 3 rows gives 3 workers with 5 threads each.
    const auto threads =
        static_cast<unsigned>(std::min<std::size_t>(budget, std::max<std::size_t>(all.size(), 1)));
    const MeasureOptions options{.butteraugli = plan.butteraugli,
                                 .threads = std::max(budget / threads, 1u),
                                 .repeat = plan.repeat};

    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        const imageio::Picture none;
        // Each fetch_add hands out a different row, and a worker writes only that element of rows,
        // so the results need no lock and keep the plan's order.
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
            const Task& t = all[i];
            const SweepInput& in = plan.inputs[t.input];
            PairReport& row = rows[i];
            imageio::Picture decoded;
            std::vector<std::uint8_t> encoded;
            if (!in.error.empty()) {
                row.picture = in.name;
                row.codec = t.codec ? t.codec->codec : nullptr;
                if (t.codec) {
                    row.quality = t.setting;
                    row.options = t.codec->options_text();
                } else {
                    row.factor = static_cast<std::uint16_t>(t.setting);
                    row.weight = weight(row.factor);
                }
                row.error = in.error; // as said of the picture
            } else if (t.codec) {
                row = evaluate_codec(in.name, in.picture, *t.codec, t.setting, options,
                                     sink ? &decoded : nullptr, sink ? &encoded : nullptr);
            } else {
                row = evaluate(in.name, in.picture, static_cast<std::uint16_t>(t.setting),
                               sink ? &decoded : nullptr, options, plan.coder, sink ? &encoded : nullptr);
            }
            if (sink)
                sink({index[i], row, in.error.empty() ? in.picture : none, decoded, encoded});
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works as well.
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
    return rows;
}

} // namespace tarvelon::lab
