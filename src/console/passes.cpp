#include "console/passes.hpp"

#include "console/files.hpp"
#include "console/first_pass.hpp"
#include "console/pass_support.hpp"
#include "console/picture_rows.hpp"
#include "console/second_pass.hpp"
#include "console/state.hpp"
#include "core/codec.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace tarvelon::console {
namespace {

// A byte read past the end of the file as the first-row reload stores it:
// the stream's end-of-file value in 32 bits (picture_rows.hpp has the pass's).
constexpr std::uint32_t end_in_reload = 0xFFFFFFFFu;

// The coded bounds of rows 1..h-1, gathered by the forward pass; element 0
// joins them once the first row has been reloaded.
Bounds coded_rows{0, 0xFFFFFFFFu};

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

std::size_t window_rows(std::uint32_t h, std::uint16_t s) noexcept
{
    const std::size_t depth = 2 * std::size_t{s} + 1;
    if (h <= depth)
        return 1;
    return std::min<std::size_t>(depth + 1, h - depth);
}

void forward_pass()
{
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    with_memory([] {
        FirstPass pass;
        pass.start();
        coded_rows = pass.finish();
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
    with_memory(second_pass);
}

void close_files()
{
    std::fclose(fp1);
    fp1 = nullptr;
    if (fp2 && fp2 == output_stream()) {
        commit_output();
        return;
    }
    const bool flushed = std::fflush(fp2) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(fp2) == 0;
    fp2 = nullptr;
    if (!flushed || !closed)
        write_failed(flushed ? errno : flush_errno);
}

// The input is opened before the output, and nothing is printed before both
// are: the bands of the forward pass start meanwhile, so that making the new
// "out.bmp" costs no time of its own. An output that is the input itself is
// refused before either.
void encode()
{
    if (!fp1)
        fp1 = open_picture(input_name);
    if (!buffer_elements(w, h))
        check(Error::bad_dimensions);
    refuse_same_file(fp1, input_name, output_name);
    with_memory([] {
        FirstPass pass;
        pass.start();
        if (const int error = start_output(output_name); error != 0) {
            pass.abandon();
            cannot_create_output(output_name, error);
        }
        std::FILE* out = output_stream();
        // Rows go out in writes of this size, not one call a row: the kernel
        // takes a few large writes to its page cache much faster.
        static char buffer[1 << 18];
        std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
        fp2 = out;
        coded_rows = pass.finish();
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
