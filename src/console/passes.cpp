#include "console/passes.hpp"

#include "console/handoff.hpp"
#include "console/picture_rows.hpp"
#include "console/state.hpp"
#include "core/codec.hpp"
#include "platform/cores.hpp"
#include "platform/read_at.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelon::console {
namespace {

constexpr const char* input_name = "test.bmp";
constexpr const char* output_name = "out.bmp";

// A byte read past the end of the file as the first-row reload stores it:
// the stream's end-of-file value in 32 bits (picture_rows.hpp has the pass's).
constexpr std::uint32_t end_in_reload = 0xFFFFFFFFu;

int seek(std::FILE* fp, std::int64_t offset, int whence)
{
#if defined(_WIN32)
    return _fseeki64(fp, offset, whence);
#else
    return fseeko(fp, static_cast<off_t>(offset), whence);
#endif
}

std::int64_t tell(std::FILE* fp)
{
#if defined(_WIN32)
    return _ftelli64(fp);
#else
    return static_cast<std::int64_t>(ftello(fp));
#endif
}

[[noreturn]] void no_memory()
{
    fail(status_no_buffer, "cannot allocate the rows the passes hold for %u x %u pixels",
         static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// A worker's read error; ENOMEM stands for memory it could not have.
[[noreturn]] void read_failed(int error)
{
    if (error == ENOMEM)
        no_memory();
    fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(error));
}

[[noreturn]] void write_failed(int error)
{
    fail(status_output_failed, "%s: write failed: %s", output_name, std::strerror(error));
}

[[noreturn]] void cannot_create(const char* path, int error)
{
    fail(status_output_failed, "%s: cannot create: %s", path, std::strerror(error));
}

void progress(std::uint32_t y)
{
    std::printf("%3d\b\b\b", static_cast<int>(y));
}

unsigned thread_limit = 0; // use_threads()

// Threads pay off only on pictures of some size, and only as many as the
// cores this process may run on (a run pinned to one core starts none).
unsigned threads_for(std::size_t elements)
{
    if (elements < (std::size_t{1} << 16))
        return 1;
    return thread_limit != 0 ? thread_limit : platform::usable_cores();
}

// The coded bounds of rows 1..h-1, gathered by the forward pass; element 0
// joins them once the first row has been reloaded.
Bounds coded_rows{0, 0xFFFFFFFFu};

// The forward pass in bands of rows, one thread a band where there are
// cores for them: a band starts from the window sums of the rows above it,
// read from the file. They start at once; the row counters follow in order,
// once "out.bmp" is open. Alone, the pass codes its one band itself.
class FirstPass {
public:
    FirstPass()
    {
        const unsigned threads = std::min(threads_for(row_elements() * h), max_bands);
        const std::size_t count =
            std::max<std::size_t>(1, std::min<std::size_t>(threads, h / min_rows));
        for (std::size_t b = 0; b < count; ++b) {
            auto band = std::make_unique<Band>();
            band->from = static_cast<std::uint32_t>(std::uint64_t{h} * b / count);
            band->to = static_cast<std::uint32_t>(std::uint64_t{h} * (b + 1) / count);
            bands_.push_back(std::move(band));
        }
        // The first band's rows here, before anything is opened for writing:
        // memory that cannot be had shows before "out.bmp" exists. The others
        // make their own on their threads.
        bands_[0]->reader.emplace();
    }
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;
    ~FirstPass() { abandon(); }

    void start()
    {
        if (bands_.size() < 2)
            return;
        for (const auto& b : bands_) {
            Band& band = *b;
            try {
                band.thread = std::thread([this, &band] { code(band, false); });
            } catch (const std::system_error&) {
                break; // finish() codes the rest itself
            }
        }
    }

    // Codes what no other thread does, prints every row counter in order,
    // and leaves the bounds in coded_rows.
    void finish()
    {
        for (std::size_t b = 0; b < bands_.size() && (b == 0 || bands_[b - 1]->error == 0); ++b) {
            Band& band = *bands_[b];
            if (!band.thread.joinable()) {
                code(band, true);
                continue;
            }
            // Another thread codes the band: its counters as they come.
            for (std::uint32_t y = band.from; y < band.to;) {
                const std::uint32_t coded = band.coded.load(std::memory_order_acquire);
                for (; y < coded; ++y)
                    progress(y);
                if (y == band.to)
                    break;
                if (band.over.load(std::memory_order_acquire) &&
                    band.coded.load(std::memory_order_acquire) == coded)
                    break; // ended by a read error
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        abandon();
        Bounds all{0, 0xFFFFFFFFu};
        for (const auto& band : bands_) {
            if (band->error != 0)
                read_failed(band->error);
            all.max = std::max(all.max, band->bounds.max);
            all.min = std::min(all.min, band->bounds.min);
        }
        coded_rows = all;
    }

    // Stops the bands and waits for their threads.
    void abandon()
    {
        stop_.store(true, std::memory_order_release);
        for (const auto& band : bands_)
            if (band->thread.joinable())
                band->thread.join();
    }

private:
    static constexpr std::size_t min_rows = 16;
    // Starting a thread costs about as much as a band of a few hundred rows;
    // more bands than this gain nothing on a large picture.
    static constexpr unsigned max_bands = 8;

    struct Band {
        std::uint32_t from = 0, to = 0;
        Bounds bounds{0, 0xFFFFFFFFu};
        int error = 0;
        std::atomic<std::uint32_t> coded{0}; // the rows before this one are done
        std::atomic<bool> over{false};
        std::thread thread;
        std::optional<ForwardReader> reader; // made by the thread that codes the band
    };

    void code(Band& band, bool show_progress)
    {
        try {
            if (!band.reader)
                band.reader.emplace();
        } catch (const std::bad_alloc&) {
            band.error = ENOMEM;
            band.over.store(true, std::memory_order_release);
            return;
        }
        ForwardReader& reader = *band.reader;
        bool ok = reader.seek(band.from);
        for (std::uint32_t y = band.from; ok && y < band.to; ++y) {
            if (!show_progress && stop_.load(std::memory_order_relaxed))
                break;
            if (show_progress)
                progress(y);
            ok = reader.code(nullptr, y > 0 ? &band.bounds : nullptr, nullptr);
            if (ok)
                band.coded.store(y + 1, std::memory_order_release);
        }
        if (!ok)
            band.error = reader.error;
        band.over.store(true, std::memory_order_release);
    }

    std::vector<std::unique_ptr<Band>> bands_;
    std::atomic<bool> stop_{false};
};

// Padding up to this many bytes a row is written along with the row, one
// call a row; more is written in chunks.
constexpr std::uint32_t inline_padding = 1u << 16;

bool write_zeros(std::uint64_t n)
{
    static const unsigned char zeros[4096] = {};
    while (n > 0) {
        const std::size_t chunk = n < sizeof zeros ? static_cast<std::size_t>(n) : sizeof zeros;
        if (std::fwrite(zeros, 1, chunk, fp2) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

// A row of "out.bmp": its bytes, aligned to 32, followed by the padding,
// zeros that stay.
class OutputRow {
public:
    OutputRow() : size_(row_elements() + std::min(dummybytes, inline_padding)), bytes_(size_ + 32, 0)
    {
    }
    unsigned char* data()
    {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes_.data());
        return bytes_.data() + (32 - at % 32) % 32;
    }
    bool write()
    {
        return std::fwrite(data(), 1, size_, fp2) == size_ &&
               (dummybytes <= inline_padding || write_zeros(dummybytes));
    }

private:
    std::size_t size_;
    std::vector<unsigned char> bytes_;
};

// The inverse pass. The rows of the picture are coded again, taken through
// the levels and back (all that beside the inverse, by producers), then
// unspread one after the other, each written as soon as it is (by a writer
// beside it). bmp keeps the undivided rows that the window still has to take
// out: row y in slot y mod window_rows(h, s).
//
// With several producers, the rows go to them in chunks, chunk c to producer
// c mod P, so that each codes a run of rows in turn; the inverse takes them
// in order from the producers' rings.
class SecondPass {
public:
    SecondPass()
        : inverse_(w, s), levels_(min, max), slots_(window_rows(h, s)),
          depth_(inverse_.depth())
    {
        const unsigned threads = threads_for(row_elements() * h);
        if (threads >= 2) {
            const bool writer = threads >= 4 && h >= 2 * ring_rows;
            const bool halves = writer && threads >= 5 && split();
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
            alone_.emplace();
            coded_.resize(row_elements());
        }
        if (!writer_)
            out_.emplace();
    }
    SecondPass(const SecondPass&) = delete;
    SecondPass& operator=(const SecondPass&) = delete;
    ~SecondPass() { join(); }

    void run()
    {
        start();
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

    void start()
    {
        try {
            for (std::size_t p = 0; p < producers_.size(); ++p)
                producers_[p]->thread = std::thread([this, p] { produce(p); });
            if (writer_)
                writer_thread_ = std::thread([this] { write_rows(); });
            if (right_)
                helper_ = std::thread([this] { unspread_right(); });
        } catch (const std::system_error& e) {
            // No thread to be had: the run cannot go on as planned. Stop
            // what started; it is a lack of resources like memory.
            join();
            fail(status_no_buffer, "cannot start a thread: %s", e.what());
        }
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

    // With cores to spare and a window narrow next to the row, the inverse
    // is shared by two threads, each with its half of every row. Each half
    // is a picture of its own, widened by the s pixels of the other half
    // that its boxes reach; after each row it hands the other the column
    // sums of those pixels, as its own last row left them. Everything else
    // of the half (its window's rows, its bytes) is its own.
    struct Half {
        std::size_t lo, from, to, hi; // the half's picture [lo, hi) of a row, its own part [from, to)
        InverseRows rows;
        std::vector<std::uint32_t> ring;    // its undivided rows, as bmp holds the whole ones
        std::vector<unsigned char> bytes;
        std::vector<std::uint32_t> edge[2]; // its own sums next to the cut, by the parity of the row
        Count done;
        Half(std::size_t lo, std::size_t from, std::size_t to, std::size_t hi, std::size_t kept)
            : lo(lo), from(from), to(to), hi(hi),
              rows(static_cast<std::uint32_t>((hi - lo) / 3), s), ring(kept * (hi - lo)),
              bytes(hi - lo), edge{std::vector<std::uint32_t>(3 * std::size_t{s}),
                                   std::vector<std::uint32_t>(3 * std::size_t{s})}
        {
        }
        std::uint32_t* slot(std::size_t y)
        {
            return ring.data() + (y % (ring.size() / (hi - lo))) * (hi - lo);
        }
    };

    // Makes the halves where the window is narrow next to the row.
    bool split()
    {
        const std::size_t n = row_elements(), reach = 3 * std::size_t{s};
        // The cut on a cache line of bytes and a pixel: 192 elements.
        const std::size_t cut = n / 2 / 192 * 192;
        if (cut < 4 * reach + 192 || n - cut < 4 * reach + 192)
            return false;
        left_.emplace(0, 0, cut, cut + reach, slots_);
        right_.emplace(cut - reach, cut, n, n, slots_);
        return true;
    }

    // What the right half needs of row y, set by the main thread before go_
    // lets it start: by the parity of the row.
    struct HalfRow {
        const std::uint32_t* coded = nullptr;
        unsigned char* out = nullptr;
    };

    // One half of row y: the sums next to the cut from the other half's row
    // before, the step, its own bytes into the row written out, its own sums
    // next to the cut for the other half's next row.
    void half_step(Half& me, const Half& other, std::uint32_t y, const HalfRow& row)
    {
        const std::size_t reach = 3 * std::size_t{s};
        const bool left = me.lo == 0;
        std::uint32_t* col = me.rows.sums().col();
        if (y > 0 && reach > 0) {
            const std::vector<std::uint32_t>& e = other.edge[(y - 1) % 2];
            std::copy(e.begin(), e.end(), col + (left ? me.to - me.lo : 0));
        }
        me.rows.step(row.coded + me.lo, y >= depth_ ? me.slot(y - depth_) : nullptr,
                     y + depth_ < h ? me.slot(y) : nullptr, me.bytes.data());
        std::copy(me.bytes.begin() + static_cast<std::ptrdiff_t>(me.from - me.lo),
                  me.bytes.begin() + static_cast<std::ptrdiff_t>(me.to - me.lo), row.out + me.from);
        const std::size_t at = left ? me.to - reach - me.lo : me.from - me.lo;
        std::copy(col + at, col + at + reach, me.edge[y % 2].begin());
        me.done.raise();
    }

    void unspread_right()
    {
        for (std::uint32_t y = 0; y < h; ++y) {
            if (!go_.above(y, y, lockstep) || (y > 0 && !left_->done.above(y - 1, y - 1, lockstep)))
                return;
            half_step(*right_, *left_, y, half_rows_[y % 2]);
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
        half_step(*left_, *right_, y, row);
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
    std::optional<ForwardReader> alone_; // the coding, when no producer runs
    std::vector<std::uint32_t> coded_;
    std::optional<OutputRow> out_;       // the row being written, when no writer runs
};

// Runs a step; memory that cannot be had for it ends the run with status 3.
// The passes' own destructors stop and join their threads on the way out.
template <typename Step>
void with_memory(Step step)
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        no_memory();
    }
}

void check(Error e)
{
    // The front end refuses what the core would refuse; this is the last guard.
    if (e != Error::none)
        fail(e == Error::zero_weight ? status_bad_factor : status_no_buffer, "%s", describe(e));
}

} // namespace

void use_threads(unsigned n) noexcept { thread_limit = n; }

std::size_t window_rows(std::uint32_t h, std::uint16_t s) noexcept
{
    const std::size_t depth = 2 * std::size_t{s} + 1;
    if (h <= depth)
        return 1;
    return std::min<std::size_t>(depth + 1, h - depth);
}

std::int64_t flen(std::FILE* fp)
{
    const std::int64_t ptr = tell(fp);
    if (ptr < 0 || seek(fp, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t lenght = tell(fp);
    if (seek(fp, ptr, SEEK_SET) != 0)
        return -1;
    return lenght;
}

std::FILE* open_input(const char* path)
{
    std::FILE* fp = std::fopen(path, "rb");
    if (!fp)
        fail(status_input_failed, "%s: cannot open: %s", path, std::strerror(errno));
    return fp;
}

std::FILE* open_picture(const char* path)
{
    std::FILE* fp = open_input(path);
#if defined(_WIN32)
    struct _stat64 st;
    const bool regular = _fstat64(_fileno(fp), &st) == 0 && (st.st_mode & _S_IFREG);
#else
    struct stat st;
    const bool regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
#endif
    if (!regular)
        fail(status_input_failed, "%s: not a regular file", path);
    return fp;
}

std::FILE* open_output(const char* path)
{
    std::FILE* fp = std::fopen(path, "wb");
    if (!fp)
        cannot_create(path, errno);
    return fp;
}

void forward_pass()
{
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    with_memory([] {
        FirstPass pass;
        pass.start();
        pass.finish();
    });
}

void reload_first_row()
{
    with_memory([] {
        const std::size_t n = row_elements();
        std::vector<unsigned char> bytes(n);
        const std::int64_t got = read_input(bytes.data(), n, header_bytes);
        if (got < 0)
            read_failed(error_of_errno());
        for (std::size_t i = 0; i < n; ++i)
            bmp[i] = i < static_cast<std::size_t>(got) ? bytes[i] : end_in_reload;
    });
}

void quantise_pass()
{
    // Element 0 and rows 1..h-1.
    max = std::max(coded_rows.max, bmp[0]);
    min = std::min(coded_rows.min, bmp[0]);
    std::printf("%10d %10d\n", static_cast<std::int32_t>(max), static_cast<std::int32_t>(min));
    max = max - min;
}

void inverse_pass()
{
    if (weight(s) == 0)
        check(Error::zero_weight);
    // The header: the input's first 54 bytes; past its end, a byte of 255.
    unsigned char head[header_bytes];
    const std::int64_t got = read_input(head, sizeof head, 0);
    if (got < 0)
        read_failed(error_of_errno());
    std::memset(head + got, 0xFF, sizeof head - static_cast<std::size_t>(got));
    if (std::fwrite(head, 1, sizeof head, fp2) != sizeof head)
        write_failed(error_of_errno());
    with_memory([] {
        SecondPass pass;
        pass.run();
    });
}

void close_files()
{
    std::fclose(fp1);
    fp1 = nullptr;
    const bool flushed = std::fflush(fp2) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(fp2) == 0;
    fp2 = nullptr;
    if (!flushed || !closed)
        write_failed(flushed ? errno : flush_errno);
}

// The input is opened before the output, and nothing is printed before both
// are: the bands of the forward pass start meanwhile, so that emptying an old
// "out.bmp" costs no time of its own.
void encode()
{
    if (!fp1)
        fp1 = open_picture(input_name);
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    with_memory([] {
        FirstPass pass;
        pass.start();
        std::FILE* out = std::fopen(output_name, "wb");
        if (!out) {
            const int error = errno;
            pass.abandon();
            cannot_create(output_name, error);
        }
        // Rows go out in writes of this size, not one call a row: the kernel
        // takes a few large writes to its page cache much faster.
        static char buffer[1 << 18];
        std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
        fp2 = out;
        pass.finish();
    });
    reload_first_row();
    quantise_pass();
}

void decode()
{
    inverse_pass();
    close_files();
}

void test_outofrange()
{
    const std::size_t n = row_elements() * window_rows(h, s);
    for (std::size_t ptr = 0; ptr < n; ++ptr)
        if (bmp[ptr] > 255)
            std::printf("%7d: %12d\n", static_cast<std::int32_t>(ptr),
                        static_cast<std::int32_t>(bmp[ptr]));
}

} // namespace tarvelon::console
