// How the passes' threads hand rows to one another: counts that one thread
// raises and another waits on, and rings of rows between them. Internal to
// the passes.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvelon::console {

// A short pause in a spin that waits for another core.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A count of rows that one thread raises and one other waits on: the waiter
// spins a little, then sleeps until the count is a few rows further on, and
// only a raise that gets there wakes it (a wake a row would cost more than
// the row). halt() sets a bit that the waiter sees as the end of the run,
// and wakes it. The sleep is a condition variable's: std::atomic's wait can
// miss its wake where the library has no futex to build it on (MinGW's, GCC
// bug 106183).
class Count {
public:
    void raise()
    {
        const std::uint32_t v = value_.fetch_add(1, std::memory_order_seq_cst) + 1;
        if (v > wanted_.load(std::memory_order_seq_cst))
            wake();
    }
    void halt()
    {
        value_.fetch_or(halted, std::memory_order_seq_cst);
        wake();
    }
    // Waits until the count is above i: false once halted. Asleep, it waits
    // until the count is above `then` (i or more, a count that will come).
    // It spins `spins` times first: long enough, where the raiser is as quick
    // as the waiter, to go without a sleep and its wake.
    bool above(std::uint32_t i, std::uint32_t then, int spins = 100)
    {
        for (int spin = 0; spin < spins; ++spin) {
            const std::uint32_t v = value_.load(std::memory_order_acquire);
            if (v & halted)
                return false;
            if (v > i)
                return true;
            relax();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The raiser reads wanted_ after its raise, the waiter the count
        // after setting wanted_: one of them sees the other (seq_cst), and a
        // raiser that wakes takes the mutex, so the wake comes after the wait.
        wanted_.store(then, std::memory_order_seq_cst);
        std::uint32_t v = 0;
        sleep_.wait(lock, [&] {
            v = value_.load(std::memory_order_seq_cst);
            return (v & halted) || v > then;
        });
        wanted_.store(halted, std::memory_order_relaxed);
        return !(v & halted);
    }

private:
    void wake()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sleep_.notify_all();
    }

    static constexpr std::uint32_t halted = 1u << 31; // above any count of rows
    std::atomic<std::uint32_t> value_{0};
    std::atomic<std::uint32_t> wanted_{halted}; // what the sleeping waiter waits to pass
    std::mutex mutex_;
    std::condition_variable sleep_;
};

// A ring of rows from one thread to another: `made` rows are in, `taken`
// have been used, and a slot is filled again once the row before it in that
// slot has been taken.
template <typename Row>
struct Ring {
    std::vector<Row> slots;
    Count made, taken;

    // How many rows a waiter that has to sleep waits for at least.
    static constexpr std::uint32_t batch = 8;

    Row& at(std::size_t i) { return slots[i % slots.size()]; }
    // Waits until row i is in, of `rows` in all.
    bool has(std::uint32_t i, std::uint32_t rows) { return made.above(i, std::min(i + batch, rows - 1)); }
    // Waits until row i may go in, of `rows` in all.
    bool room_for(std::uint32_t i, std::uint32_t rows)
    {
        if (i < slots.size())
            return true;
        const auto first = static_cast<std::uint32_t>(i - slots.size());
        return taken.above(first, std::min(first + batch, rows - 1));
    }
    void halt()
    {
        made.halt();
        taken.halt();
    }
};

} // namespace tarvelon::console
