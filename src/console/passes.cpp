#include "console/passes.hpp"

#include "console/state.hpp"
#include "core/codec.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

std::span<std::uint32_t> buffer()
{
    return {bmp, row_elements() * h};
}

void seek_input(std::int64_t offset, int whence)
{
    if (seek(fp1, offset, whence) != 0)
        fail(status_input_failed, "%s: cannot seek: %s", input_name, std::strerror(errno));
}

// Reads n bytes of fp1 into dst; the bytes past the end of the file become
// `past_end`. A read error that is not the end of the file ends the run.
void read_elements(std::uint32_t* dst, std::size_t n, std::uint32_t past_end,
                   std::vector<unsigned char>& scratch)
{
    scratch.resize(n);
    const std::size_t got = std::fread(scratch.data(), 1, n, fp1);
    if (got < n && std::ferror(fp1))
        fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(errno));
    for (std::size_t i = 0; i < got; ++i)
        dst[i] = scratch[i];
    for (std::size_t i = got; i < n; ++i)
        dst[i] = past_end;
}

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
    std::vector<unsigned char> scratch;
    seek_input(header_bytes, SEEK_SET);
    for (std::uint32_t y = 0; y < h; ++y) {
        progress(y);
        read_elements(bmp + y * row_elements(), row_elements(), end_in_pass, scratch);
        seek_input(dummybytes, SEEK_CUR);
    }
    check(spread_forward(buffer(), w, h, s));
}

void reload_first_row()
{
    std::vector<unsigned char> scratch;
    seek_input(header_bytes, SEEK_SET);
    read_elements(bmp, row_elements(), end_in_reload, scratch);
}

void quantise_pass()
{
    Bounds b;
    check(coded_bounds(buffer(), w, h, b));
    max = b.max;
    min = b.min;
    std::printf("%10d %10d\n", static_cast<std::int32_t>(max), static_cast<std::int32_t>(min));
    max = max - min;
    check(quantise(buffer(), w, h, min, max));
}

void dequantise_pass()
{
    check(dequantise(buffer(), w, h, min, max));
}

void inverse_pass()
{
    check(spread_inverse(buffer(), w, h, s));

    // The header: the input's first 54 bytes; past its end, a byte of 255.
    std::vector<std::uint32_t> head(header_bytes);
    std::vector<unsigned char> scratch;
    seek_input(0, SEEK_SET);
    read_elements(head.data(), head.size(), end_in_reload, scratch);
    for (std::size_t i = 0; i < head.size(); ++i)
        scratch[i] = static_cast<unsigned char>(head[i]);
    write_output(scratch.data(), head.size());

    const std::size_t n = row_elements();
    scratch.resize(n);
    for (std::uint32_t y = 0; y < h; ++y) {
        progress(y);
        const std::uint32_t* row = bmp + y * n;
        for (std::size_t i = 0; i < n; ++i)
            scratch[i] = static_cast<unsigned char>(row[i]); // the low 8 bits, unclamped
        write_output(scratch.data(), n);
        write_zeros(dummybytes);
    }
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
    dequantise_pass();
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
