#include "console/second_pass.hpp"

#include "console/handoff.hpp"
#include "console/inverse_halves.hpp"
#include "console/output_row.hpp"
#include "console/pass_support.hpp"
#include "console/picture_rows.hpp"
#include "console/state.hpp"
#include "core/codec.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelon::console {
namespace {

// The inverse pass, as second_pass.hpp has it. With several producers, the rows go to them in chunks, chunk c to producer
// c mod P, so that each codes a run of rows in turn; the inverse takes them
// in order from the producers' rings.
class SecondPass {
public:
    explicit SecondPass(unsigned threads)
        : inverse_(w, s), levels_(min, max), slots_(window_rows(h, s)),
          depth_(inverse_.depth())
    {
        if (threads >= 2) {
            const bool writer = threads >= 4 && h >= 2 * ring_rows;
            const bool halves = writer && threads >= 5 && split(left_, right_, slots_);
            // The main thread, the writer and the second half take a core each.
            const std::size_t wanted =
                writer ? std::min<std::size_t>(threads - 2 - halves, max_producers) : threads - 1;
            const std::size_t count =
                std::max<std::size_t>(1, std::min<std::size_t>(wanted, h / (2 * ring_rows)));
            // One producer codes every row in turn, far enough ahead to
            // smooth out how long a row takes either side.
            chunk_ = count == 1 ? h : ring_rows;
            for (std::size_t p = 0; p < count; ++p)
                producers_.push_back(std::make_unique<Producer>(count == 1 ? 2 * ring_rows : ring_rows));
            // Producer p codes chunks p, p + count, ...; the last may be short.
            const std::size_t chunks = (std::size_t{h} + chunk_ - 1) / chunk_;
            for (std::size_t p = 0; p < count && p < chunks; ++p) {
                std::size_t rows = (chunks - p + count - 1) / count * chunk_;
                if ((chunks - 1) % count == p)
                    rows -= chunks * chunk_ - h;
                producers_[p]->places = static_cast<std::uint32_t>(rows);
            }
            if (writer) {
                inverse_.bytes_for_another_thread(true);
                // Rows for the writer, enough that the ones the inverse fills
                // again have left the writer's caches: a line another core
                // still holds is slow to write.
                writer_ = std::make_unique<Ring<OutputRow>>();
                writer_->slots.resize(std::min<std::size_t>(writer_rows, h));
            }
        } else {
            alone_ = std::make_unique<ForwardReader>();
            coded_.resize(row_elements());
        }
        if (!writer_)
            out_.emplace();
    }
    SecondPass(const SecondPass&) = delete;
    SecondPass& operator=(const SecondPass&) = delete;
    ~SecondPass() { join(); }

    // False, having done nothing, when a thread it needs cannot start.
    [[nodiscard]] bool run()
    {
        if (!start())
            return false;
        bool done = true;
        for (std::uint32_t y = 0; y < h && done; ++y) {
            progress(y);
            done = left_ ? unspread_half(y) : unspread(y);
        }
        if (done && left_ && right_->done.above(h - 1, h - 1))
            publish(h - 1);
        if (done && writer_)
            writer_->taken.above(h - 1, h - 1);
        join();
        if (failure_ == status_no_buffer)
            no_memory();
        if (failure_ == status_input_failed)
            read_failed(error_);
        if (failure_ == status_output_failed)
            write_failed(error_);
        return true;
    }

private:
    static constexpr std::size_t ring_rows = 16;
    static constexpr std::size_t max_producers = 4;
    static constexpr std::size_t writer_rows = 64;
    // The two halves of the inverse go row by row in step: a wait for the
    // other half spins about as long as a half row takes.
    static constexpr int lockstep = 1500;

    // Its ring and reader are made by its own thread, beside the others.
    struct Producer {
        Ring<std::vector<std::uint32_t>> rows;
        std::optional<ForwardReader> reader;
        std::thread thread;
        std::size_t ring;
        std::uint32_t places = 0; // the rows it codes
        explicit Producer(std::size_t ring) : ring(ring) {}
    };

    bool start()
    {
        try {
            for (std::size_t p = 0; p < producers_.size(); ++p)
                producers_[p]->thread = std::thread([this, p] { produce(p); });
            if (writer_)
                writer_thread_ = std::thread([this] { write_rows(); });
            if (right_)
                helper_ = std::thread([this] { unspread_right(); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): stop what started,
            // before any row is shown or written.
            join();
            return false;
        }
        return true;
    }

    // Stops every thread of the pass (all of them are done at the end of a
    // complete run) and waits for them.
    void join()
    {
        halt_all();
        for (auto& p : producers_)
            if (p->thread.joinable())
                p->thread.join();
        if (writer_thread_.joinable())
            writer_thread_.join();
        if (helper_.joinable())
            helper_.join();
    }

    void halt_all()
    {
        for (auto& p : producers_)
            p->rows.halt();
        if (writer_)
            writer_->halt();
        if (left_) {
            go_.halt();
            left_->done.halt();
            right_->done.halt();
        }
    }

    // The first failure of any thread: its status and errno, read once all
    // are joined; then every thread is stopped.
    void fail_with(Status why, int error)
    {
        {
            const std::lock_guard<std::mutex> lock(failed_);
            if (failure_ == status_done) {
                failure_ = why;
                error_ = error;
            }
        }
        halt_all();
    }

    // The producer of row y, and the row's place in its ring.
    std::size_t producer_of(std::uint32_t y) const { return (y / chunk_) % producers_.size(); }
    std::uint32_t place_of(std::uint32_t y) const
    {
        const std::size_t c = y / chunk_;
        return static_cast<std::uint32_t>(c / producers_.size() * chunk_ + (y - c * chunk_));
    }

    void produce(std::size_t p)
    {
        Producer& me = *producers_[p];
        try {
            me.rows.slots.assign(me.ring, std::vector<std::uint32_t>(row_elements()));
            me.reader.emplace();
        } catch (const std::bad_alloc&) {
            fail_with(status_no_buffer, ENOMEM);
            return;
        }
        ForwardReader& reader = *me.reader;
        std::uint32_t place = 0;
        for (std::size_t from = p * chunk_; from < h; from += producers_.size() * chunk_) {
            if (!reader.seek(from)) {
                fail_with(status_input_failed, reader.error);
                return;
            }
            const std::size_t to = std::min<std::size_t>(h, from + chunk_);
            for (std::size_t y = from; y < to; ++y, ++place) {
                if (!me.rows.room_for(place, me.places))
                    return;
                if (!reader.code(me.rows.at(place).data(), nullptr, &levels_)) {
                    fail_with(status_input_failed, reader.error);
                    return;
                }
                me.rows.made.raise();
            }
        }
    }

    void write_rows()
    {
        Ring<OutputRow>& ring = *writer_;
        for (std::uint32_t y = 0; y < h; ++y) {
            if (!ring.has(y, h))
                return;
            if (!ring.at(y).write()) {
                fail_with(status_output_failed, error_of_errno());
                return;
            }
            ring.taken.raise();
        }
    }

    std::uint32_t* slot(std::size_t y) { return bmp + (y % slots_) * row_elements(); }

    void unspread_right()
    {
        for (std::uint32_t y = 0; y < h; ++y) {
            if (!go_.above(y, y, lockstep) || (y > 0 && !left_->done.above(y - 1, y - 1, lockstep)))
                return;
            right_->step(*left_, y, half_rows_[y % 2], depth_);
        }
    }

    // Row y - 1 is done in both halves: its coded row goes back to its
    // producer, its bytes to the writer.
    void publish(std::uint32_t y)
    {
        producers_[producer_of(y)]->rows.taken.raise();
        writer_->made.raise();
    }

    // Row y, shared with the right half's thread.
    bool unspread_half(std::uint32_t y)
    {
        Producer& from = *producers_[producer_of(y)];
        const std::uint32_t place = place_of(y);
        if (!from.rows.has(place, from.places) || !writer_->room_for(y, h))
            return false;
        // Row 0 is the first row as reloaded: with nothing above it, its
        // undivided values are its values.
        HalfRow& row = half_rows_[y % 2];
        row.coded = y == 0 ? bmp : from.rows.at(place).data();
        row.out = writer_->at(y).data();
        go_.raise();
        if (y > 0) {
            if (!right_->done.above(y - 1, y - 1, lockstep))
                return false;
            publish(y - 1);
        }
        left_->step(*right_, y, row, depth_);
        return true;
    }

    // Row y: its coded values, unspread, written (or handed to the writer).
    bool unspread(std::uint32_t y)
    {
        const std::uint32_t* coded = nullptr;
        Producer* from = nullptr;
        std::uint32_t place = 0;
        if (alone_) {
            if (!alone_->code(coded_.data(), nullptr, &levels_)) {
                fail_with(status_input_failed, alone_->error);
                return false;
            }
            coded = coded_.data();
        } else {
            from = producers_[producer_of(y)].get();
            place = place_of(y);
            if (!from->rows.has(place, from->places))
                return false;
            coded = from->rows.at(place).data();
        }
        // Row 0 is the first row as reloaded, already in its slot: with
        // nothing above it, its undivided values are its values.
        if (y == 0)
            coded = bmp;
        OutputRow* out = &*out_;
        if (writer_) {
            if (!writer_->room_for(y, h))
                return false;
            out = &writer_->at(y);
        }
        const bool kept = y + depth_ < h;
        inverse_.step(coded, y >= depth_ ? slot(y - depth_) : nullptr,
                      kept && y > 0 ? slot(y) : nullptr, out->data());
        if (from)
            from->rows.taken.raise();
        if (writer_) {
            writer_->made.raise();
        } else if (!out_->write()) {
            fail_with(status_output_failed, error_of_errno());
            return false;
        }
        return true;
    }

    InverseRows inverse_;
    Levels levels_;
    std::size_t slots_, depth_;
    std::mutex failed_;
    Status failure_ = status_done;
    int error_ = 0;
    std::size_t chunk_ = 1;
    std::vector<std::unique_ptr<Producer>> producers_;
    std::unique_ptr<Ring<OutputRow>> writer_;
    std::thread writer_thread_;
    std::optional<Half> left_, right_; // the inverse in two halves, when split
    HalfRow half_rows_[2];
    Count go_;                         // rows the right half may start
    std::thread helper_;
    // The coding, when no producer runs (on the heap: GCC 12 takes an optional
    // of it for uninitialised in sanitizer builds).
    std::unique_ptr<ForwardReader> alone_;
    std::vector<std::uint32_t> coded_;
    std::optional<OutputRow> out_;       // the row being written, when no writer runs
};

} // namespace

void second_pass()
{
    {
        SecondPass pass(threads_for(row_elements() * h));
        if (pass.run())
            return;
    }
    // A thread could not start: the main thread alone, from the start, as
    // on one core, the same bytes.
    (void)SecondPass(1).run(); // starts no thread
}

} // namespace tarvelon::console
