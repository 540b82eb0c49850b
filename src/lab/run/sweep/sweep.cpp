#include "lab/run/sweep/sweep.hpp"

#include "lab/run/memory_budget.hpp"
#include "lab/run/row_cost.hpp"
#include "lab/run/sweep/feed.hpp"
#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

namespace tarvelon::lab {

std::vector<SweepInput> read_inputs(const std::vector<std::string>& names, const std::vector<bool>& needed)
{
    std::vector<SweepInput> inputs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        inputs[i].name = names[i];
        if (needed.empty() || needed[i])
            read_input(inputs[i]);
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

// Coded from `source`: the picture, or the generation before's reconstruction.
PairReport measure_row(const Task& t, const SweepInput& in, const imageio::Picture& source,
                       const MeasureOptions& options, const CoderSettings& coder, imageio::Picture* decoded,
                       std::vector<std::uint8_t>* encoded)
{
    const imageio::Picture* original = &source == &in.picture ? nullptr : &in.picture;
    PairReport row =
        t.codec ? evaluate_codec(in.name, source, *t.codec, t.setting, options, decoded, encoded, original)
                : evaluate(in.name, source, static_cast<std::uint16_t>(t.setting), decoded, options, coder,
                           encoded, original);
    // A reconstruction has no notes of its own: the picture's come first.
    if (const std::string read = note_of(in.picture); original && !read.empty())
        row.note = row.note.empty() ? read : read + "; " + row.note;
    return row;
}

// A task's rows to give: its generations (1..) and each one's place among
// the rows the sweep returns.
struct Chain {
    std::size_t task;
    std::vector<std::pair<std::uint32_t, std::size_t>> wanted; // ascending generations
};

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

// A row's key in the cache; nothing when the sweep has none or the picture
// no fingerprint.
std::optional<std::string> cache_key(const SweepPlan& plan, const Task& t, unsigned generations,
                                     std::uint32_t generation)
{
    if (!plan.cache || t.input >= plan.picture_keys.size() || plan.picture_keys[t.input].empty() ||
        (t.codec && !t.codec->codec->cacheable))
        return std::nullopt;
    return row_key(plan.picture_keys[t.input], t.codec, t.setting, plan.coder, generations, generation,
                   plan.butteraugli, metric_set_key(plan.metrics));
}

// A chain's asked rows, one a wanted generation, when the cache holds them
// all: one missing, and the chain runs whole, as its generations code from
// each other's reconstructions. `size`: the picture's width and height, as
// far as they are known before it is read.
std::optional<std::vector<PairReport>> from_cache(const SweepPlan& plan, const Task& t, const Chain& chain,
                                                  unsigned generations, std::pair<std::uint32_t, std::uint32_t> size)
{
    std::vector<PairReport> found;
    for (const auto& [g, place] : chain.wanted) {
        const std::optional<std::string> key = cache_key(plan, t, generations, g);
        const RowAsked asked{.codec = t.codec, .setting = t.setting, .generation = g,
                             .butteraugli = plan.butteraugli, .width = size.first, .height = size.second};
        std::optional<PairReport> row = key ? plan.cache->find(*key, plan.repeat, asked) : std::nullopt;
        if (!row)
            return std::nullopt;
        row->picture = plan.inputs[t.input].name; // the same bytes may have another name now
        found.push_back(std::move(*row));
    }
    return found;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::size_t generations(const SweepPlan& plan)
{
    return std::max(plan.generations, 1u);
}

// The order the workers take the chains in: costliest first (a chain costs
// its setting's rows up to its last generation), ties in the rows' order, so
// that the longest rows do not start last and leave the other threads idle
// at the end. A chain's task is its place in the whole plan's tasks.
std::vector<std::size_t> dispatch_order(const SweepPlan& plan, const std::vector<Task>& all,
                                        const std::vector<Chain>& chains, const std::vector<std::uint64_t>& pixels)
{
    const std::vector<std::uint64_t> weights = setting_weights(plan);
    std::vector<std::uint64_t> cost(chains.size());
    for (std::size_t i = 0; i < chains.size(); ++i)
        cost[i] = row_cost(pixels[all[chains[i].task].input], weights[chains[i].task % weights.size()]) *
                  chains[i].wanted.back().first;
    std::vector<std::size_t> order(chains.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    return order;
}

// Rows a picture has: its settings' generations.
std::size_t settings_count(const SweepPlan& plan)
{
    std::size_t per_picture = plan.factors.size();
    for (const auto& c : plan.codecs)
        per_picture += c.qualities.size();
    return per_picture * generations(plan);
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

namespace {

// run_sweep, and with `to_read` (the plan's own inputs) read_and_sweep.
std::vector<PairReport> sweep(const SweepPlan& plan, std::vector<SweepInput>* to_read,
                              const std::function<void()>& read, const RowSink& sink)
{
    const std::vector<Task> all = tasks(plan);
    const std::size_t g_count = generations(plan);
    std::vector<std::size_t> index(all.size() * g_count);
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    if (plan.rows)
        index = *plan.rows;
    std::vector<Chain> chains; // the tasks whose rows are asked for, each run whole up to its last
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::size_t task = index[i] / g_count;
        if (chains.empty() || chains.back().task != task)
            chains.push_back({task, {}});
        chains.back().wanted.emplace_back(static_cast<std::uint32_t>(index[i] % g_count + 1), i);
    }
    std::vector<PairReport> rows(index.size());
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    auto threads =
        static_cast<unsigned>(std::min<std::size_t>(budget, std::max<std::size_t>(chains.size(), 1)));
    unsigned metric_threads = std::max(budget / threads, 1u);

    // Under an address-space limit the number of threads depends on the
    // pictures (below): they are read first, on this thread, as before any
    // sweep. Otherwise the sweep's threads read them as the rows run, each
    // ranked by the size its header gives.
    const std::vector<bool> needed = to_read ? pictures_needed(plan, to_read->size()) : std::vector<bool>{};
    const bool fed = to_read && !memory_available().address_space;
    std::vector<std::uint64_t> pixels(plan.inputs.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(plan.inputs.size());
    for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
        const SweepInput& in = plan.inputs[i];
        if (to_read && !fed && needed[i])
            read_input((*to_read)[i]);
        const auto size = fed && needed[i] ? imageio::picture_size(in.name) : std::nullopt;
        sizes[i] = size ? *size : std::pair{in.picture.width, in.picture.height};
        pixels[i] = std::uint64_t{sizes[i].first} * sizes[i].second;
    }
    if (!fed && read)
        read();

    // Rows run at once only as far as memory goes. Under an address-space
    // limit every thread costs its reserve too: no more threads than could
    // each run the smallest row beside its reserve, and the reserves are not
    // the rows'.
    const MemoryAvailable room = memory_available();
    std::uint64_t reserve = 0;
    if (room.address_space) {
        std::uint64_t smallest = unlimited_memory;
        for (const Chain& c : chains) {
            const Task& t = all[c.task];
            smallest = std::min(smallest, row_need(pixels[t.input], t.codec ? t.codec->codec : nullptr,
                                                   plan.butteraugli, t.codec ? t.codec->options() : codecs::Options{},
                                                   static_cast<unsigned>(g_count)));
        }
        const std::uint64_t fit = std::max<std::uint64_t>(room.hard / (thread_reserve + smallest), 1);
        while (std::uint64_t{threads} * metric_threads > fit)
            metric_threads > 1 ? --metric_threads : --threads;
        reserve = std::uint64_t{threads} * metric_threads * thread_reserve;
    }
    const auto less_reserve = [&](std::uint64_t b) { return b == unlimited_memory ? b : b - std::min(b, reserve); };
    MemoryBudget memory(less_reserve(room.bytes), less_reserve(room.hard));
    const MeasureOptions options = row_options(plan, metric_threads);
    const std::vector<std::size_t> order = dispatch_order(plan, all, chains, pixels);
    std::vector<std::size_t> picture_of(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        picture_of[k] = all[chains[order[k]].task].input;
    PictureFeed feed(fed ? to_read : nullptr, needed, picture_of, pixels, memory, plan.cancel,
                     fed ? read : std::function<void()>{});

    const auto run_chain = [&](std::size_t k) {
        const imageio::Picture none;
        const Chain& chain = chains[order[k]];
        const Task& t = all[chain.task];
        const SweepInput& in = plan.inputs[t.input];
        std::optional<std::vector<PairReport>> cached =
            in.error.empty() ? from_cache(plan, t, chain, static_cast<unsigned>(g_count), sizes[t.input])
                             : std::nullopt;
        if (cached && !(sink && plan.cached_pictures)) {
            for (std::size_t w = 0; w < chain.wanted.size(); ++w) {
                const std::size_t place = chain.wanted[w].second;
                rows[place] = std::move((*cached)[w]);
                if (sink)
                    sink({index[place], rows[place], none, none, {}});
            }
            return;
        }
        const std::uint64_t pixels = std::uint64_t{in.picture.width} * in.picture.height;
        const std::uint64_t need = in.error.empty() ? row_need(pixels, t.codec ? t.codec->codec : nullptr,
                                                               plan.butteraugli,
                                                               t.codec ? t.codec->options() : codecs::Options{},
                                                               static_cast<unsigned>(g_count))
                                                    : 0;
        const bool may_run = memory.take(need);
        imageio::Picture source, decoded; // the generation before's reconstruction, this one's
        std::vector<std::uint8_t> encoded;
        std::string stopped; // why the generations after a failed one have no row
        const std::uint32_t last = chain.wanted.back().first;
        for (std::uint32_t g = 1, w = 0; g <= last; ++g) {
            if (g > 1 && plan.cancel && plan.cancel->load())
                break; // a later generation is a row of its own, not started either
            const bool given = chain.wanted[w].first == g;
            PairReport scratch;
            PairReport& row = given ? rows[chain.wanted[w].second] : scratch;
            if (!in.error.empty()) {
                row.error = in.error; // as said of the picture
            } else if (!may_run) {
                row.error = "not enough memory: the row needs about " + mib(need) + ", the sweep has " +
                            mib(memory.hard()) + " for its rows";
            } else if (!stopped.empty()) {
                row.error = stopped;
            } else {
                const imageio::Picture& from = g == 1 ? in.picture : source;
                try {
                    const bool keep_decoded = g < last || (given && sink);
                    if (!cached) {
                        row = measure_row(t, in, from, options, plan.coder, keep_decoded ? &decoded : nullptr,
                                          given && sink ? &encoded : nullptr);
                    } else if (std::string why = row_pictures(from, t.codec, t.setting, decoded, encoded);
                               why.empty()) {
                        if (given)
                            row = std::move((*cached)[w]);
                    } else {
                        row.error = why;
                    }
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
                if (!row.error.empty())
                    stopped = "generation " + std::to_string(g) + " failed: " + row.error;
            }
            row.generation = g;
            if (!row.error.empty())
                name_failed_row(row, t, in);
            else if (const auto key = cache_key(plan, t, static_cast<unsigned>(g_count), g); key && !cached)
                (void)plan.cache->store(*key, row, plan.repeat); // unkept, it is computed again next time
            if (given && sink) {
                try {
                    sink({index[chain.wanted[w].second], row, in.error.empty() ? in.picture : none, decoded,
                          encoded});
                } catch (const std::bad_alloc&) {
                    row.error = "out of memory while its files were written";
                }
            }
            source = std::move(decoded);
            decoded = {};
            encoded = {};
            w += given;
        }
        if (may_run)
            memory.give_back(need);
    };
    const auto worker = [&] { feed.work(run_chain); };
    {
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                break; // no room for another thread: the ones there take the rows
            }
        }
        // The pool is joined whatever this thread's share ends in.
        struct Joined {
            std::vector<std::thread>& pool;
            ~Joined()
            {
                for (auto& t : pool)
                    t.join();
            }
        } joined{pool};
        worker();
    }
    if (const std::exception_ptr failed = feed.failure())
        std::rethrow_exception(failed);
    return rows;
}

} // namespace

MeasureOptions row_options(const SweepPlan& plan, unsigned threads)
{
    MeasureOptions options{.threads = threads, .repeat = plan.repeat};
    apply(plan.metrics, options);
    options.butteraugli = plan.butteraugli;
    return options;
}

std::vector<PairReport> run_sweep(const SweepPlan& plan, const RowSink& sink)
{
    return sweep(plan, nullptr, {}, sink);
}

std::vector<PairReport> read_and_sweep(SweepPlan& plan, const std::function<void()>& read, const RowSink& sink)
{
    for (auto& in : plan.inputs) {
        in.picture = {};
        in.error.clear();
    }
    return sweep(plan, &plan.inputs, read, sink);
}

} // namespace tarvelon::lab
