// The sweep's work handed to its threads: its rows, a setting's chain of
// generations at a time, and the pictures they need, read on the same
// threads as the rows run. A chain is handed out once its picture is read,
// the costliest of those ready first; a thread with no chain ready reads the
// next picture, the one whose rows come first, when the memory budget has
// room for it beside what is taken (or nothing else is under way).
#pragma once

#include "lab/run/memory_budget.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tarvelon::lab {

// Reads the picture, its reason kept when it cannot be.
void read_input(SweepInput& in);

class PictureFeed {
public:
    // `pictures[k]`: the input of the k-th chain of the order the workers
    // take them in. With `to_read`, the inputs `needed` marks are read on the
    // threads (their sizes as `pixels` guessed them, for the budget), and
    // `all_read` is called once they all are, from the thread that read the
    // last (here, when there are none), with rows already under way perhaps;
    // without, every picture is at hand.
    PictureFeed(std::vector<SweepInput>* to_read, std::vector<bool> needed, const std::vector<std::size_t>& pictures,
                const std::vector<std::uint64_t>& pixels, MemoryBudget& memory, const std::atomic<bool>* cancel,
                std::function<void()> all_read);

    // One thread's share, until nothing is left to hand out: run(k) runs
    // the k-th chain. Once `cancel` is set, or all_read has thrown, no chain
    // and no read starts.
    void work(const std::function<void(std::size_t)>& run);

    // What all_read threw (after the threads are joined), else nothing.
    [[nodiscard]] std::exception_ptr failure() const { return failed_; }

private:
    void ready(std::size_t picture); // under the lock
    [[nodiscard]] bool stopped() const { return failed_ || (cancel_ && cancel_->load()); }

    std::vector<SweepInput>* inputs_;
    std::vector<std::vector<std::size_t>> chains_of_; // each picture's chains, by their place in the order
    std::vector<std::size_t> next_of_;                // the first not handed out of each picture's
    std::vector<std::size_t> read_order_;             // the pictures to read, in the order their rows come
    std::vector<std::uint64_t> bytes_;                // each picture's decoded bytes, as its header gives them
    MemoryBudget& memory_;
    const std::atomic<bool>* cancel_;
    std::function<void()> all_read_;
    std::set<std::pair<std::size_t, std::size_t>> ready_; // (a ready picture's next chain, the picture)
    std::size_t next_read_ = 0, reading_ = 0, running_ = 0, handed_ = 0, chains_ = 0, unread_ = 0;
    std::exception_ptr failed_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace tarvelon::lab
