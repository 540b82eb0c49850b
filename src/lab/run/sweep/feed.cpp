/*
 * Hands chains and picture reads to worker threads from one loop, its shared state kept under a
 * single mutex that is dropped while a chain runs or a picture is read. The constructor sorts the
 * chains by picture and lists the reads; each thread then calls work, which picks a chain or a
 * read, does it, and looks again. A finished read makes its picture's first chain ready, and
 * handing out one chain makes the next ready.
 */
#include "lab/run/sweep/feed.hpp"

#include <cstdint>

namespace tarvelon::lab {

void read_input(SweepInput& in)
{
    if (const imageio::IoResult r = imageio::read_picture(in.name, in.picture); !r)
        in.error = r.reason();
}

PictureFeed::PictureFeed(std::vector<SweepInput>* to_read, std::vector<bool> needed,
                         const std::vector<std::size_t>& pictures, const std::vector<std::uint64_t>& pixels,
                         MemoryBudget& memory, const std::atomic<bool>* cancel, std::function<void()> all_read)
    : inputs_(to_read), chains_of_(pixels.size()), next_of_(pixels.size(), 0), bytes_(pixels.size()),
      memory_(memory), cancel_(cancel), all_read_(std::move(all_read)), chains_(pictures.size())
{
    // Ascending k keeps each list in dispatch order: pictures {1, 0, 1} give picture 1 the chains
    // {0, 2} and picture 0 the chain {1}.
    for (std::size_t k = 0; k < pictures.size(); ++k)
        chains_of_[pictures[k]].push_back(k);
    for (std::size_t p = 0; p < pixels.size(); ++p)
        bytes_[p] = pixels[p] * 3;
    std::vector<bool> queued(pixels.size(), false);
    for (const std::size_t p : pictures) {
        if (to_read && needed[p] && !queued[p]) {
            queued[p] = true;
            read_order_.push_back(p);
        } else if (!to_read && !queued[p]) {
            queued[p] = true;
            ready(p);
        }
    }
    // A needed picture without rows here still is read, last.
    for (std::size_t p = 0; to_read && p < pixels.size(); ++p)
        if (needed[p] && !queued[p])
            read_order_.push_back(p);
    // Counts reads not finished, while next_read_ counts those started, so it can be above zero
    // with no read left to start.
    unread_ = read_order_.size();
    if (to_read && unread_ == 0 && all_read_)
        all_read_(); // nothing to read: on the calling thread, before any row
}

void PictureFeed::ready(std::size_t picture)
{
    if (next_of_[picture] < chains_of_[picture].size())
        ready_.emplace(chains_of_[picture][next_of_[picture]], picture);
}

void PictureFeed::work(const std::function<void(std::size_t)>& run)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped())
            return;
        // The costliest chain not handed out comes first: its picture is
        // read before a cheaper chain runs, when the memory has room.
        const bool more = next_read_ < read_order_.size();
        const std::size_t p_next = more ? read_order_[next_read_] : 0;
        // With nothing under way no memory will come back, so a picture too big for the budget is
        // read anyway rather than waited for.
        const bool idle = reading_ == 0 && running_ == 0;
        const bool may_read = more && (idle || memory_.fits(bytes_[p_next]));
        const std::size_t read_first = more && !chains_of_[p_next].empty() ? chains_of_[p_next].front() : SIZE_MAX;
        // With chain 4 ready and chain 2 waiting on the next picture, the read goes first if
        // allowed; otherwise chain 4 runs.
        if (!ready_.empty() && !(may_read && read_first < ready_.begin()->first)) {
            const auto [k, picture] = *ready_.begin();
            ready_.erase(ready_.begin());
            ++next_of_[picture];
            // Done before the run, so another thread can take this picture's next chain meanwhile.
            ready(picture);
            ++handed_;
            ++running_;
            lock.unlock();
            run(k);
            lock.lock();
            --running_;
            changed_.notify_all(); // memory given back: a picture may fit now
            continue;
        }
        if (may_read) {
            const std::size_t p = read_order_[next_read_++];
            ++reading_;
            memory_.hold(bytes_[p]);
            lock.unlock();
            SweepInput& in = (*inputs_)[p];
            read_input(in);
            // A header that said less than the picture holds: the rest too.
            if (const std::uint64_t held = std::uint64_t{in.picture.width} * in.picture.height * 3; held > bytes_[p])
                memory_.hold(held - bytes_[p]);
            lock.lock();
            --reading_;
            // A failed read comes here too: its chains must still be handed out for handed_ to
            // reach chains_.
            ready(p);
            if (--unread_ == 0 && all_read_) {
                try {
                    all_read_();
                } catch (...) {
                    failed_ = std::current_exception();
                }
            }
            changed_.notify_all();
            continue;
        }
        if (handed_ == chains_ && unread_ == 0)
            return;
        changed_.wait(lock);
    }
}

} // namespace tarvelon::lab
