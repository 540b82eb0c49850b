#include "lab/run/sweep.hpp"

#include "lab/run/memory_budget.hpp"
#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace tarvelon::lab {

std::vector<SweepInput> read_inputs(const std::vector<std::string>& names, const std::vector<bool>& needed)
{
    std::vector<SweepInput> inputs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        inputs[i].name = names[i];
        if (!needed.empty() && !needed[i])
            continue;
        if (const imageio::IoResult r = imageio::read_picture(names[i], inputs[i].picture); !r)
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
    const codecs::Setting* codec; // nullptr for the scheme
    int setting;                  // the factor or the quality
};

std::vector<Task> tasks(const SweepPlan& plan)
{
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

PairReport measure_row(const Task& t, const SweepInput& in, const MeasureOptions& options,
                       const CoderSettings& coder, imageio::Picture* decoded, std::vector<std::uint8_t>* encoded)
{
    if (t.codec)
        return evaluate_codec(in.name, in.picture, *t.codec, t.setting, options, decoded, encoded);
    return evaluate(in.name, in.picture, static_cast<std::uint16_t>(t.setting), decoded, options, coder,
                    encoded);
}

// A failed row names its picture and setting, whatever stopped it.
void name_failed_row(PairReport& row, const Task& t, const SweepInput& in)
{
    row.picture = in.name;
    row.width = in.picture.width;
    row.height = in.picture.height;
    row.codec = t.codec ? t.codec->codec : nullptr;
    if (t.codec) {
        row.quality = t.setting;
        row.options = t.codec->options_text();
    } else {
        row.factor = static_cast<std::uint16_t>(t.setting);
        row.weight = weight(row.factor);
    }
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::size_t settings_count(const SweepPlan& plan)
{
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
        index = *plan.rows;
    }
    std::vector<PairReport> rows(all.size());
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    auto threads =
        static_cast<unsigned>(std::min<std::size_t>(budget, std::max<std::size_t>(all.size(), 1)));
    unsigned metric_threads = std::max(budget / threads, 1u);

    // Rows run at once only as far as memory goes. Under an address-space
    // limit every thread costs its reserve too: no more threads than could
    // each run the smallest row beside its reserve, and the reserves are not
    // the rows'.
    const MemoryAvailable room = memory_available();
    std::uint64_t reserve = 0;
    if (room.address_space) {
        std::uint64_t smallest = unlimited_memory;
        for (const Task& t : all) {
            const imageio::Picture& pic = plan.inputs[t.input].picture;
            const std::uint64_t pixels = std::uint64_t{pic.width} * pic.height;
            smallest = std::min(smallest, row_need(pixels, t.codec ? t.codec->codec : nullptr, plan.butteraugli));
        }
        const std::uint64_t fit = std::max<std::uint64_t>(room.hard / (thread_reserve + smallest), 1);
        while (std::uint64_t{threads} * metric_threads > fit)
            metric_threads > 1 ? --metric_threads : --threads;
        reserve = std::uint64_t{threads} * metric_threads * thread_reserve;
    }
    const auto less_reserve = [&](std::uint64_t b) {
        return b == unlimited_memory ? b : b - std::min(b, reserve);
    };
    MemoryBudget memory(less_reserve(room.bytes), less_reserve(room.hard));
    const MeasureOptions options{.butteraugli = plan.butteraugli,
                                 .threads = metric_threads,
                                 .repeat = plan.repeat};

    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        const imageio::Picture none;
        for (std::size_t i; (i = next.fetch_add(1)) < all.size();) {
            if (plan.cancel && plan.cancel->load())
                break;
            const Task& t = all[i];
            const SweepInput& in = plan.inputs[t.input];
            PairReport& row = rows[i];
            const std::uint64_t pixels = std::uint64_t{in.picture.width} * in.picture.height;
            const std::uint64_t need = in.error.empty() ? row_need(pixels, t.codec ? t.codec->codec : nullptr, plan.butteraugli) : 0;
            const bool may_run = memory.take(need);
            imageio::Picture decoded;
            std::vector<std::uint8_t> encoded;
            if (!in.error.empty()) {
                row.error = in.error; // as said of the picture
            } else if (!may_run) {
                row.error = "not enough memory: the row needs about " + mib(need) + ", the sweep has " +
                            mib(memory.hard()) + " for its rows";
            } else {
                try {
                    row = measure_row(t, in, options, plan.coder, sink ? &decoded : nullptr,
                                      sink ? &encoded : nullptr);
                } catch (const std::bad_alloc&) {
                    // This row's error; the memory it had is back, the others go on.
                    row = PairReport{};
                    decoded = {};
                    encoded = {};
                    row.error = "out of memory (the row needs about " + mib(need) + ", the sweep had " +
                                (memory.total() == unlimited_memory ? std::string("no known limit")
                                                                    : mib(memory.total())) +
                                " for its rows)";
                }
            }
            if (!row.error.empty())
                name_failed_row(row, t, in);
            if (sink) {
                try {
                    sink({index[i], row, in.error.empty() ? in.picture : none, decoded, encoded});
                } catch (const std::bad_alloc&) {
                    row.error = "out of memory while its files were written";
                }
            }
            decoded = {};
            encoded = {};
            if (may_run)
                memory.give_back(need);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no room for another thread: the ones there take the rows
        }
    }
    worker();
    for (auto& t : pool)
        t.join();
    return rows;
}

} // namespace tarvelon::lab
