#include "lab/run/sweep.hpp"

#include "lab/run/memory_budget.hpp"
#include "lab/run/row_cost.hpp"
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

namespace {

void read_input(SweepInput& in)
{
    if (const imageio::IoResult r = imageio::read_picture(in.name, in.picture); !r)
        in.error = r.reason();
}

} // namespace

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

// The order the workers take the rows in: costliest first, ties in the rows'
// order, so that the longest rows do not start last and leave the other
// threads idle at the end. `index` gives each row's place in the whole plan.
std::vector<std::size_t> dispatch_order(const SweepPlan& plan, const std::vector<Task>& rows,
                                        const std::vector<std::size_t>& index)
{
    const std::vector<std::uint64_t> weights = setting_weights(plan);
    std::vector<std::uint64_t> cost(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const imageio::Picture& pic = plan.inputs[rows[i].input].picture;
        cost[i] = row_cost(std::uint64_t{pic.width} * pic.height, weights[index[i] % weights.size()]);
    }
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    return order;
}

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

namespace {

// The pictures a sweep reads on its own threads before the rows: each thread
// takes the next unread one; the first thread waits for all, lets the caller
// say what it has to of them and sets the rows up, then lets the others on.
class PictureReads {
public:
    PictureReads(std::vector<SweepInput>& inputs, std::vector<bool> needed)
        : inputs_(inputs), needed_(std::move(needed))
    {
    }

    // Reads pictures until none is left unread.
    void share()
    {
        for (std::size_t i; (i = next_.fetch_add(1)) < inputs_.size();) {
            if (needed_[i])
                read_input(inputs_[i]);
            std::lock_guard lock(mutex_);
            if (++read_ == inputs_.size())
                changed_.notify_all();
        }
    }

    // The first thread: once every picture is read, `then` (false when it
    // threw: the sweep ends, its exception the caller's).
    template <class Then>
    void finish(const Then& then)
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return read_ == inputs_.size(); });
        }
        try {
            then();
            settle(stage::rows);
        } catch (...) {
            settle(stage::failed);
            throw;
        }
    }

    // The other threads: whether the rows run (after finish's `then`).
    bool rows_run()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stage_ != stage::reading; });
        return stage_ == stage::rows;
    }

private:
    enum class stage { reading, rows, failed };
    void settle(stage s)
    {
        std::lock_guard lock(mutex_);
        stage_ = s;
        changed_.notify_all();
    }

    std::vector<SweepInput>& inputs_;
    const std::vector<bool> needed_;
    std::atomic<std::size_t> next_{0};
    std::size_t read_ = 0;
    stage stage_ = stage::reading;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// run_sweep, and with `to_read` (the plan's own inputs) read_and_sweep.
std::vector<PairReport> sweep(const SweepPlan& plan, std::vector<SweepInput>* to_read,
                              const std::function<void()>& read, const RowSink& sink)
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

    // Under an address-space limit the number of threads depends on the
    // pictures (below): they are read first, on this thread, as before any
    // sweep. Otherwise the sweep's threads read them side by side.
    std::optional<PictureReads> reads;
    if (to_read && memory_available().address_space) {
        const std::vector<bool> needed = pictures_needed(plan, to_read->size());
        for (std::size_t i = 0; i < to_read->size(); ++i)
            if (needed[i])
                read_input((*to_read)[i]);
    } else if (to_read) {
        reads.emplace(*to_read, pictures_needed(plan, to_read->size()));
    }

    std::optional<MemoryBudget> memory;
    MeasureOptions options;
    std::vector<std::size_t> order;
    // The rows' memory, options and order, once the pictures are read.
    const auto set_up = [&] {
        if (read)
            read();
        // Rows run at once only as far as memory goes. Under an
        // address-space limit every thread costs its reserve too: no more
        // threads than could each run the smallest row beside its reserve,
        // and the reserves are not the rows'.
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
        memory.emplace(less_reserve(room.bytes), less_reserve(room.hard));
        options = {.butteraugli = plan.butteraugli, .threads = metric_threads, .repeat = plan.repeat};
        order = dispatch_order(plan, all, index);
    };
    if (!reads)
        set_up();

    std::atomic<std::size_t> next{0};
    auto worker = [&](bool first) {
        if (reads) {
            reads->share();
            if (first)
                reads->finish(set_up);
            else if (!reads->rows_run())
                return;
        }
        const imageio::Picture none;
        for (std::size_t k; (k = next.fetch_add(1)) < all.size();) {
            if (plan.cancel && plan.cancel->load())
                break;
            const std::size_t i = order[k];
            const Task& t = all[i];
            const SweepInput& in = plan.inputs[t.input];
            PairReport& row = rows[i];
            const std::uint64_t pixels = std::uint64_t{in.picture.width} * in.picture.height;
            const std::uint64_t need = in.error.empty() ? row_need(pixels, t.codec ? t.codec->codec : nullptr, plan.butteraugli) : 0;
            const bool may_run = memory->take(need);
            imageio::Picture decoded;
            std::vector<std::uint8_t> encoded;
            if (!in.error.empty()) {
                row.error = in.error; // as said of the picture
            } else if (!may_run) {
                row.error = "not enough memory: the row needs about " + mib(need) + ", the sweep has " +
                            mib(memory->hard()) + " for its rows";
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
                                (memory->total() == unlimited_memory ? std::string("no known limit")
                                                                     : mib(memory->total())) +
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
                memory->give_back(need);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker, false);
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
    worker(true);
    return rows;
}

} // namespace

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
