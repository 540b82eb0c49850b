// The rows of "test.bmp" as the passes read them: by position in the one
// open file, and through the forward direction from any row on. Internal to
// the passes.
#pragma once

#include "console/passes.hpp"
#include "console/state.hpp"
#include "core/codec.hpp"
#include "platform/read_at.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace tarvelon::console {

// A byte read past the end of the file as the forward pass holds it: the
// stream's end-of-file value in 16 bits.
inline constexpr std::uint32_t end_in_pass = 0xFFFFu;

inline std::size_t row_elements() { return 3 * std::size_t{w}; }

inline std::uint64_t row_offset(std::size_t y)
{
    return header_bytes + static_cast<std::uint64_t>(y) * (row_elements() + dummybytes);
}

inline int error_of_errno() { return errno != 0 ? errno : EIO; }

// Up to n bytes of "test.bmp" from offset `at`; how many there were before its
// end, or -1 on a read error. Every read of the passes goes through here, to
// the one open file.
inline std::int64_t read_input(void* dst, std::size_t n, std::uint64_t at)
{
    return platform::read_at(fp1, dst, n, at);
}

// Rows of "test.bmp", each read at its offset into a slot of its own: a
// row's values are its bytes, and 65535 for each byte past the end of the
// file. With as many slots as the window has rows and one more, the row
// leaving the window is still in its slot when the row after the window is
// read. A read error is kept (errno) rather than reported, so that a worker
// thread never ends the process itself.
class RowSlots {
public:
    RowSlots(std::size_t n, std::size_t slots) : n_(n), bytes_(n * slots), got_(slots), held_(slots)
    {
    }

    std::size_t slots() const { return got_.size(); }
    bool holds(std::size_t y) const { return held_[y % slots()] == y + 1; }

    bool read(std::size_t y)
    {
        const std::size_t i = y % slots();
        held_[i] = 0;
        const std::int64_t got = read_input(&bytes_[i * n_], n_, row_offset(y));
        if (got < 0) {
            error = error_of_errno();
            return false;
        }
        got_[i] = static_cast<std::size_t>(got);
        held_[i] = y + 1;
        return true;
    }

    bool whole(std::size_t y) const { return got_[y % slots()] == n_; }
    const unsigned char* bytes(std::size_t y) const { return &bytes_[y % slots() * n_]; }

    // The row's values as 32-bit values, into `out` (a row cut short only).
    const std::uint32_t* values(std::size_t y, std::vector<std::uint32_t>& out) const
    {
        out.resize(n_);
        const unsigned char* b = bytes(y);
        const std::size_t got = got_[y % slots()];
        for (std::size_t i = 0; i < got; ++i)
            out[i] = b[i];
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), end_in_pass);
        return out.data();
    }

    int error = 0;

private:
    std::size_t n_;
    std::vector<unsigned char> bytes_;
    std::vector<std::size_t> got_;
    std::vector<std::size_t> held_; // which row + 1 each slot holds, 0 for none
};

// The forward direction over the rows of "test.bmp" from any row on. The
// window is brought to a starting row by taking in the rows above it, or by
// moving on from where it stands when that reads less; then row after row is
// coded. The rows the window holds stay in slots while they fit in a few
// hundred KiB, so that the row leaving it need not be read again.
class ForwardReader {
public:
    ForwardReader()
        : rows_(w, s), depth_(rows_.depth()), keeps_(kept_rows() == depth_),
          slots_(row_elements(), kept_rows() + 1)
    {
        if (h > depth_)
            leaving_.emplace(row_elements(), 1);
    }

    // Brings the window to row y: it then holds rows y - depth .. y - 1.
    bool seek(std::size_t y)
    {
        const std::size_t above = std::min(depth_, y);
        if (y >= at_ && 2 * (y - at_) <= above) {
            for (; at_ < y; ++at_)
                if (!move_on(nullptr, nullptr, nullptr))
                    return false;
            return true;
        }
        rows_.restart();
        for (std::size_t r = y - above; r < y; ++r) {
            if (!slots_.read(r))
                return fails(slots_);
            if (slots_.whole(r)) {
                rows_.enter(slots_.bytes(r));
                continue;
            }
            try {
                rows_.enter(slots_.values(r, values_));
            } catch (const std::bad_alloc&) {
                error = ENOMEM;
                return false;
            }
        }
        at_ = y;
        return true;
    }

    // Codes the row the window stands at into `out`, through the levels and
    // back when given, widening `bounds` when given; with neither it only
    // moves on. Row 0 is only taken into the window: the first row is
    // reloaded raw and never coded.
    bool code(std::uint32_t* out, Bounds* bounds, const Levels* levels)
    {
        const bool ok = at_ == 0 ? move_on(nullptr, nullptr, nullptr) : move_on(out, bounds, levels);
        ++at_;
        return ok;
    }

    int error = 0;

private:
    // Rows kept in slots beyond the one being read: the window's, when they
    // fit in about 256 KiB, or none.
    static std::size_t kept_rows()
    {
        const std::size_t depth = 2 * std::size_t{s} + 1;
        return depth * row_elements() <= (std::size_t{1} << 18) ? depth : 0;
    }

    bool fails(const RowSlots& r)
    {
        error = r.error;
        return false;
    }

    bool move_on(std::uint32_t* out, Bounds* bounds, const Levels* levels)
    {
        const std::size_t y = at_;
        // The leaving row is read before the new one can take its slot.
        // After the last row the sums are not used again.
        const bool leaves = y >= depth_ && y + 1 < h;
        const RowSlots* from = nullptr;
        if (leaves && keeps_ && slots_.holds(y - depth_)) {
            from = &slots_;
        } else if (leaves) {
            from = &*leaving_;
            if (!leaving_->read(y - depth_))
                return fails(*leaving_);
        }
        if (!slots_.read(y))
            return fails(slots_);
        const std::size_t l = leaves ? y - depth_ : 0;
        if (slots_.whole(y) && (!leaves || from->whole(l))) {
            const unsigned char* leaving = leaves ? from->bytes(l) : nullptr;
            if (!out && !bounds)
                rows_.pass(slots_.bytes(y), leaving);
            else
                rows_.next(slots_.bytes(y), leaving, out, bounds, levels);
            return true;
        }
        try {
            const std::uint32_t* row = slots_.values(y, values_);
            const std::uint32_t* leaving = leaves ? from->values(l, leaving_values_) : nullptr;
            if (!out && !bounds)
                rows_.pass(row, leaving);
            else
                rows_.next(row, leaving, out, bounds, levels);
        } catch (const std::bad_alloc&) {
            error = ENOMEM; // reported as memory that cannot be had
            return false;
        }
        return true;
    }

    ForwardRows rows_;
    std::size_t depth_;
    bool keeps_; // the window's rows stay in their slots
    RowSlots slots_;
    std::optional<RowSlots> leaving_; // read again, where the window's rows are not kept
    std::vector<std::uint32_t> values_, leaving_values_; // for rows cut short only
    std::size_t at_ = 0;
};

} // namespace tarvelon::console
