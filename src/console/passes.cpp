#include "console/passes.hpp"

#include "console/state.hpp"
#include "core/codec.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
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

void seek_stream(std::FILE* fp, std::int64_t offset, int whence)
{
    if (seek(fp, offset, whence) != 0)
        fail(status_input_failed, "%s: cannot seek: %s", input_name, std::strerror(errno));
}

void seek_input(std::int64_t offset, int whence) { seek_stream(fp1, offset, whence); }

// Reads n bytes of fp into dst; the bytes past the end of the file become
// `past_end`. A read error that is not the end of the file ends the run.
void read_elements(std::FILE* fp, std::uint32_t* dst, std::size_t n, std::uint32_t past_end,
                   std::vector<unsigned char>& scratch)
{
    scratch.resize(n);
    const std::size_t got = std::fread(scratch.data(), 1, n, fp);
    if (got < n && std::ferror(fp))
        fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(errno));
    for (std::size_t i = 0; i < got; ++i)
        dst[i] = scratch[i];
    for (std::size_t i = got; i < n; ++i)
        dst[i] = past_end;
}

void read_elements(std::uint32_t* dst, std::size_t n, std::uint32_t past_end,
                   std::vector<unsigned char>& scratch)
{
    read_elements(fp1, dst, n, past_end, scratch);
}

// Padding up to this many bytes a row is read or written along with the row,
// one call a row; more is skipped by seeking or written in chunks.
constexpr std::uint32_t inline_padding = 1u << 16;

// Reads the rows of a stream one after another, from wherever it stands,
// skipping each row's padding.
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
        if (got < want && std::ferror(fp_))
            fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(errno));
        got = got < n_ ? got : n_;
        const unsigned char* b = bytes_.data();
        for (std::size_t i = 0; i < got; ++i)
            dst[i] = b[i];
        for (std::size_t i = got; i < n_; ++i)
            dst[i] = end_in_pass;
        if (padding_ != dummybytes)
            seek_stream(fp_, dummybytes, SEEK_CUR);
    }

private:
    std::FILE* fp_;
    std::size_t n_;
    std::uint32_t padding_;
    std::vector<unsigned char> bytes_;
};

void write_output(const void* data, std::size_t n)
{
    if (n != 0 && std::fwrite(data, 1, n, fp2) != n)
        fail(status_output_failed, "%s: write failed: %s", output_name, std::strerror(errno));
}

void write_zeros(std::uint64_t n)
{
    static const unsigned char zeros[4096] = {};
    while (n > 0) {
        const std::size_t chunk = n < sizeof zeros ? static_cast<std::size_t>(n) : sizeof zeros;
        write_output(zeros, chunk);
        n -= chunk;
    }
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

void forward_pass()
{
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    const std::size_t n = row_elements();
    ForwardRows rows(w, s);
    const std::size_t depth = rows.depth();
    seek_input(header_bytes, SEEK_SET);
    RowReader entering(fp1);
    // The rows leaving the window are read again, by a second stream that
    // follows depth rows behind: the buffer holds only coded rows.
    std::FILE* behind = h - 1 > depth ? open_input(input_name) : nullptr;
    std::optional<RowReader> leaving;
    if (behind) {
        seek_stream(behind, header_bytes, SEEK_SET);
        leaving.emplace(behind);
    }
    std::vector<std::uint32_t> row(n), left(n);
    coded_rows = {0, 0xFFFFFFFFu};
    for (std::uint32_t y = 0; y < h; ++y) {
        progress(y);
        entering.read(row.data());
        const bool leaves = y >= depth && y + 1 < h; // after the last row the sums are unused
        if (leaves)
            leaving->read(left.data());
        rows.next(row.data(), leaves ? left.data() : nullptr, bmp + y * n,
                  y > 0 ? &coded_rows : nullptr);
    }
    if (behind)
        std::fclose(behind);
}

void reload_first_row()
{
    std::vector<unsigned char> scratch;
    seek_input(header_bytes, SEEK_SET);
    read_elements(bmp, row_elements(), end_in_reload, scratch);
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
    // The header: the input's first 54 bytes; past its end, a byte of 255.
    std::vector<std::uint32_t> head(header_bytes);
    std::vector<unsigned char> scratch;
    seek_input(0, SEEK_SET);
    read_elements(head.data(), head.size(), end_in_reload, scratch);
    for (std::size_t i = 0; i < head.size(); ++i)
        scratch[i] = static_cast<unsigned char>(head[i]);
    write_output(scratch.data(), head.size());

    if (weight(s) == 0)
        check(Error::zero_weight);
    const std::size_t n = row_elements();
    InverseRows rows(w, s);
    const std::size_t depth = rows.depth();
    const std::uint32_t padding = dummybytes <= inline_padding ? dummybytes : 0;
    std::vector<unsigned char> out(n + padding, 0); // the padding stays zero
    auto write_row = [&](std::size_t y) {
        rows.finish(bmp + y * n, out.data());
        write_output(out.data(), out.size());
        if (padding != dummybytes)
            write_zeros(dummybytes);
    };
    // Row y is final once row y + depth has been unspread.
    for (std::uint32_t y = 0; y < h; ++y) {
        progress(y);
        const std::span<std::uint32_t> row(bmp + std::size_t{y} * n, n);
        if (y > 0)
            requantise_row(row, min, max);
        rows.next(row.data());
        if (y >= depth)
            write_row(y - depth);
    }
    for (std::size_t y = h > depth ? h - depth : 0; y < h; ++y)
        write_row(y);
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
