#include "console/passes.hpp"

#include "console/state.hpp"
#include "core/codec.hpp"
#include "platform/cores.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelon::console {
namespace {

constexpr const char* input_name = "test.bmp";
constexpr const char* output_name = "out.bmp";

// A byte read past the end of the file: the stream's end-of-file value as the
// forward pass holds it (16 bits) and as the reload stores it (32 bits).
constexpr std::uint32_t end_in_pass = 0xFFFFu;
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

std::size_t row_elements() { return 3 * std::size_t{w}; }

void seek_input(std::int64_t offset, int whence)
{
    if (seek(fp1, offset, whence) != 0)
        fail(status_input_failed, "%s: cannot seek: %s", input_name, std::strerror(errno));
}

// Reads up to n bytes of fp1 into dst and tells how many there were before the
// end of the file. A read error that is not the end of the file ends the run.
std::size_t read_bytes(unsigned char* dst, std::size_t n)
{
    const std::size_t got = std::fread(dst, 1, n, fp1);
    if (got < n && std::ferror(fp1))
        fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(errno));
    return got;
}

// Padding up to this many bytes a row is read or written along with the row,
// one call a row; more is skipped by seeking or written in chunks.
constexpr std::uint32_t inline_padding = 1u << 16;

// Reads the rows of a stream one after another, from wherever it stands,
// skipping each row's padding. A read error is kept (errno) rather than
// reported, so that a worker thread never ends the process itself.
class RowReader {
public:
    explicit RowReader(std::FILE* fp)
        : fp_(fp), n_(row_elements()),
          padding_(dummybytes <= inline_padding ? dummybytes : 0), bytes_(n_ + padding_)
    {
    }

    void read(std::uint32_t* dst)
    {
        const std::size_t want = bytes_.size();
        std::size_t got = std::fread(bytes_.data(), 1, want, fp_);
        if (got < want && std::ferror(fp_) && error == 0)
            error = errno != 0 ? errno : EIO;
        got = got < n_ ? got : n_;
        const unsigned char* b = bytes_.data();
        for (std::size_t i = 0; i < got; ++i)
            dst[i] = b[i];
        for (std::size_t i = got; i < n_; ++i)
            dst[i] = end_in_pass;
        if (padding_ != dummybytes && seek(fp_, dummybytes, SEEK_CUR) != 0 && error == 0)
            error = errno != 0 ? errno : EIO;
    }

    int error = 0;

private:
    std::FILE* fp_;
    std::size_t n_;
    std::uint32_t padding_;
    std::vector<unsigned char> bytes_;
};

std::int64_t row_offset(std::size_t y)
{
    return header_bytes + static_cast<std::int64_t>(y) *
                              (static_cast<std::int64_t>(row_elements()) + dummybytes);
}

// Waits for another thread's progress; yields so that a machine with fewer
// cores than threads still gets on.
template <typename Ready>
void wait_for(Ready ready)
{
    while (!ready())
        std::this_thread::yield();
}

// A second thread pays off only on pictures of some size.
bool worth_a_thread(std::size_t elements)
{
    return elements >= (std::size_t{1} << 16) && platform::usable_cores() >= 2;
}

void write_output(const void* data, std::size_t n)
{
    if (n != 0 && std::fwrite(data, 1, n, fp2) != n)
        fail(status_output_failed, "%s: write failed: %s", output_name, std::strerror(errno));
}

bool write_zeros_to(std::FILE* fp, std::uint64_t n)
{
    static const unsigned char zeros[4096] = {};
    while (n > 0) {
        const std::size_t chunk = n < sizeof zeros ? static_cast<std::size_t>(n) : sizeof zeros;
        if (std::fwrite(zeros, 1, chunk, fp) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

// The coded bounds of rows 1..h-1, gathered by the forward pass; element 0
// joins them once the first row has been reloaded.
Bounds coded_rows{0, 0xFFFFFFFFu};

void progress(std::uint32_t y)
{
    std::printf("%3d\b\b\b", static_cast<int>(y));
}

void check(Error e)
{
    // The front end refuses what the core would refuse; this is the last guard.
    if (e != Error::none)
        fail(e == Error::zero_weight ? status_bad_factor : status_no_buffer, "%s", describe(e));
}

} // namespace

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
        fail(status_output_failed, "%s: cannot create: %s", path, std::strerror(errno));
    return fp;
}

namespace {

// Rows [from, to) of the picture coded into bmp with streams of their own: the
// one that reads each row and the one that reads the row leaving the window,
// depth rows behind. The buffer holds only coded rows, so the rows above are
// read again from the file. Starting inside the picture, the rows above `from`
// that the window covers are taken in first.
struct Band {
    std::uint32_t from = 0, to = 0;
    Bounds bounds{0, 0xFFFFFFFFu};
    int error = 0;
    std::atomic<std::uint32_t> coded{0}; // rows from `from` on that are done
    std::atomic<bool> over{false};
};

void code_band(Band& band, std::FILE* ahead, std::FILE* behind, bool show_progress)
{
    const std::size_t n = row_elements();
    ForwardRows rows(w, s);
    const std::size_t depth = rows.depth();
    std::vector<std::uint32_t> row(n), left(n);
    const std::size_t top = band.from > depth ? band.from - depth : 0;
    if (seek(ahead, row_offset(top), SEEK_SET) != 0)
        band.error = errno;
    RowReader entering(ahead);
    for (std::size_t y = top; y < band.from; ++y) {
        entering.read(row.data());
        rows.enter(row.data());
    }
    std::optional<RowReader> leaving;
    if (behind) {
        if (seek(behind, row_offset(top), SEEK_SET) != 0 && band.error == 0)
            band.error = errno;
        leaving.emplace(behind);
    }
    for (std::uint32_t y = band.from; y < band.to && band.error == 0; ++y) {
        if (show_progress)
            progress(y);
        entering.read(row.data());
        const bool leaves = y >= depth && y + 1 < h; // after the last row the sums are unused
        if (leaves)
            leaving->read(left.data());
        rows.next(row.data(), leaves ? left.data() : nullptr, bmp + y * n,
                  y > 0 ? &band.bounds : nullptr);
        band.error = entering.error != 0 ? entering.error : leaving ? leaving->error : 0;
        band.coded.store(y + 1 - band.from, std::memory_order_release);
    }
    band.over.store(true, std::memory_order_release);
}

void read_failed(int error)
{
    fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(error));
}

} // namespace

void forward_pass()
{
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    const std::size_t n = row_elements();
    const std::size_t depth = 2 * std::size_t{s} + 1;
    // Two bands of rows when a second core can take one: the lower band
    // starts from the window sums of the rows above it, read from the file.
    Band upper, lower;
    upper.from = 0;
    upper.to = worth_a_thread(n * h) && h >= 2 ? h / 2 : h;
    lower.from = upper.to;
    lower.to = h;
    // Some row of the band leaves the window (and the sums are used after it).
    auto behind_for = [&](const Band& band) -> std::FILE* {
        const std::size_t first = std::max<std::size_t>(band.from, depth);
        const std::size_t end = std::min<std::size_t>(band.to, h - 1);
        return end > first ? open_input(input_name) : nullptr;
    };
    std::FILE* lower_ahead = nullptr;
    std::FILE* lower_behind = nullptr;
    std::thread worker;
    if (lower.from < lower.to) {
        lower_ahead = open_input(input_name);
        lower_behind = behind_for(lower);
        try {
            worker = std::thread(code_band, std::ref(lower), lower_ahead, lower_behind, false);
        } catch (const std::system_error&) {
            upper.to = h; // no thread to be had: one band after all
            lower.from = h;
        }
    }
    std::FILE* upper_behind = behind_for(upper);
    code_band(upper, fp1, upper_behind, true);
    if (worker.joinable()) {
        // The lower band's progress, in order, as it comes.
        for (std::uint32_t y = lower.from; y < lower.to;) {
            wait_for([&] {
                return lower.coded.load(std::memory_order_acquire) > y - lower.from ||
                       lower.over.load(std::memory_order_acquire);
            });
            const std::uint32_t coded = lower.from + lower.coded.load(std::memory_order_acquire);
            if (coded <= y)
                break; // ended by a read error
            for (; y < coded; ++y)
                progress(y);
        }
        worker.join();
    }
    for (std::FILE* f : {upper_behind, lower_ahead, lower_behind})
        if (f)
            std::fclose(f);
    if (upper.error != 0)
        read_failed(upper.error);
    if (lower.error != 0)
        read_failed(lower.error);
    coded_rows.max = std::max(upper.bounds.max, lower.bounds.max);
    coded_rows.min = std::min(upper.bounds.min, lower.bounds.min);
}

void reload_first_row()
{
    const std::size_t n = row_elements();
    std::vector<unsigned char> bytes(n);
    seek_input(header_bytes, SEEK_SET);
    const std::size_t got = read_bytes(bytes.data(), n);
    for (std::size_t i = 0; i < n; ++i)
        bmp[i] = i < got ? bytes[i] : end_in_reload;
}

void quantise_pass()
{
    // Element 0 and rows 1..h-1.
    max = std::max(coded_rows.max, bmp[0]);
    min = std::min(coded_rows.min, bmp[0]);
    std::printf("%10d %10d\n", static_cast<std::int32_t>(max), static_cast<std::int32_t>(min));
    max = max - min;
}

namespace {

// The inverse pass in two stages that can run side by side: the levels and
// back, and the writing of each row once it is final, on one side; the
// window sums on the other. A row is final as soon as it is unspread, since
// later rows take from their own values only; it stays undivided in the
// buffer while the window still needs it.
struct Rows {
    std::atomic<std::uint32_t> levelled{0};   // rows through the levels and back
    std::atomic<std::uint32_t> unspread{0};   // rows final in the buffer
    int write_error = 0;
};

// How far the levels may run ahead of the window sums: a few rows, so that
// the rows are still in the cache when the sums take them.
constexpr std::uint32_t levels_ahead = 4;

void level_and_write(Rows& rows, const InverseRows& inverse, bool alone)
{
    const std::size_t n = row_elements();
    const std::uint32_t padding = dummybytes <= inline_padding ? dummybytes : 0;
    std::vector<unsigned char> out(n + padding, 0); // the padding stays zero
    std::uint32_t written = 0;
    auto write_final = [&](std::uint32_t upto) {
        for (; written < upto && rows.write_error == 0; ++written) {
            inverse.low_bytes(bmp + std::size_t{written} * n, out.data());
            if (std::fwrite(out.data(), 1, out.size(), fp2) != out.size() ||
                (padding != dummybytes && !write_zeros_to(fp2, dummybytes)))
                rows.write_error = errno != 0 ? errno : EIO;
        }
    };
    // Alone, it comes after the window sums, which have taken the levels too.
    for (std::uint32_t y = 0; y < h && !alone; ++y) {
        wait_for([&] {
            const std::uint32_t done = rows.unspread.load(std::memory_order_acquire);
            write_final(done);
            return done + levels_ahead >= y;
        });
        if (y > 0)
            requantise_row({bmp + std::size_t{y} * n, n}, min, max);
        rows.levelled.store(y + 1, std::memory_order_release);
    }
    wait_for([&] { return rows.unspread.load(std::memory_order_acquire) == h; });
    write_final(h);
}

} // namespace

void inverse_pass()
{
    if (weight(s) == 0)
        check(Error::zero_weight);
    // The header: the input's first 54 bytes; past its end, a byte of 255.
    unsigned char head[header_bytes];
    seek_input(0, SEEK_SET);
    const std::size_t got = read_bytes(head, sizeof head);
    std::memset(head + got, 0xFF, sizeof head - got);
    write_output(head, sizeof head);

    const std::size_t n = row_elements();
    InverseRows inverse(w, s);
    const std::size_t depth = inverse.depth();
    Rows rows;
    std::thread worker;
    if (worth_a_thread(n * h)) {
        try {
            worker = std::thread(level_and_write, std::ref(rows), std::cref(inverse), false);
        } catch (const std::system_error&) {
        }
    }
    const bool alone = !worker.joinable();
    for (std::uint32_t y = 0; y < h; ++y) {
        progress(y);
        std::uint32_t* row = bmp + std::size_t{y} * n;
        if (alone) {
            if (y > 0)
                requantise_row({row, n}, min, max);
        } else {
            wait_for([&] { return rows.levelled.load(std::memory_order_acquire) > y; });
        }
        inverse.next(row);
        if (y >= depth)
            inverse.leave(bmp + (y - depth) * n);
        rows.unspread.store(y + 1, std::memory_order_release);
    }
    if (alone)
        level_and_write(rows, inverse, true);
    else
        worker.join();
    if (rows.write_error != 0)
        fail(status_output_failed, "%s: write failed: %s", output_name,
             std::strerror(rows.write_error));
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
        fail(status_output_failed, "%s: write failed: %s", output_name,
             std::strerror(flushed ? errno : flush_errno));
}

void encode()
{
    fp1 = open_picture(input_name);
    fp2 = open_output(output_name);
    forward_pass();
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
    const std::size_t n = row_elements() * h;
    for (std::size_t ptr = 0; ptr < n; ++ptr)
        if (bmp[ptr] > 255)
            std::printf("%7d: %12d\n", static_cast<std::int32_t>(ptr),
                        static_cast<std::int32_t>(bmp[ptr]));
}

} // namespace tarvelon::console
