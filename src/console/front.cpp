/*
 * Runs the console dialogue, or, given four arguments, only opens two files and parses a factor.
 * The steps hand their results on through shared state, so their order matters: the typed w, h and
 * s come first, measure_picture() then sets fp1 and dummybytes from them, and the value buffer is
 * allocated before encode() and decode() run. A failed check ends the process in fail(), so the
 * lines after it can rely on what it tested.
 */
#include "console/front.hpp"

#include "console/files.hpp"
#include "console/input.hpp"
#include "console/passes.hpp"
#include "console/state.hpp"
#include "core/codec.hpp"
#include "imageio/bmp_layout.hpp"
#include "platform/whole_file.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarvelon::console {
namespace {

constexpr const char* version = "0.0.8.425";
constexpr const char* picture = "test.bmp";

void banner()
{
    std::fputs("Tarvelon ", stdout);
    std::fputs(version, stdout);
    std::fputs("\nTest bench of the spreading image-coding scheme\n\n", stdout);
}

// Where there is no "pause" command, wait for Enter only when a person is
// there to press it; scripted and piped runs go straight on.
void pause()
{
#if defined(_WIN32)
    [[maybe_unused]] const int ignored = std::system("pause");
#else
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return;
    int c;
    // Input left over from the dialogue would otherwise end the wait below at once.
    while ((c = std::getchar()) != EOF && c != '\n') {
    } // the rest of the factor's answer line
    std::fputs("Press Enter to continue . . .", stdout);
    std::fflush(stdout);
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
#endif
}

std::optional<std::uint32_t> ask(const char* prompt)
{
    std::fputs(prompt, stdout);
    // The prompt has no newline at its end, so it is flushed to be seen before the read waits.
    std::fflush(stdout);
    return read_decimal(stdin);
}

int file_check_run(char** argv)
{
    fp1 = open_input(argv[2]);
    // This must come before open_output(), whose "wb" mode empties the file it opens.
    refuse_same_file(fp1, argv[2], argv[3]);
    fp2 = open_output(argv[3]);
    // Text that is not a number counts as factor 0.
    s = static_cast<std::uint16_t>(parse_decimal(argv[4]).value_or(0));
    return status_done;
}

// Measures "test.bmp", derives the row padding and refuses dimensions that the
// buffer or the file cannot hold. The file stays open for the passes: the one
// measured is the one read, whatever is renamed over its name meanwhile.
void measure_picture()
{
    fp1 = open_picture(picture);
    const std::int64_t length = flen(fp1);
    if (length < 0)
        fail(status_input_failed, "%s: cannot measure its length: %s", picture,
             std::strerror(errno));
    unsigned char head[bmp::height_at + 4];
    const std::size_t got = std::fread(head, 1, sizeof head, fp1);
    const auto dims = header_dims(head, got);

    if (!buffer_elements(w, h))
        fail(status_no_buffer,
             "%" PRIu32 " x %" PRIu32 " pixels need a buffer of 12 bytes a pixel, "
             "more than 32 bits can count",
             w, h);
    // Counted in 64 bits, since the product can pass 32. For 101 x 50 pixels the rows take 3 * 101
    // * 50 = 15150 bytes, to which the header is added.
    const std::uint64_t needed = header_bytes + std::uint64_t{3} * w * h;
    const auto have = static_cast<std::uint64_t>(length);
    if (have < needed)
        fail(status_short_input,
             "%s: %" PRIu64 " bytes long, but %" PRIu32 " x %" PRIu32 " pixels need %" PRIu64,
             picture, have, w, h, needed);
    // Cannot wrap, as shorter files were refused just above; h is not 0, because interactive_run()
    // returns before this for a zero.
    const std::uint64_t surplus = have - needed;
    if (surplus / h > UINT32_MAX)
        fail(status_short_input,
             "%s: %" PRIu64 " bytes long, which leaves %" PRIu64
             " bytes of padding a row for %" PRIu32 " x %" PRIu32 " pixels, more than 32 bits",
             picture, have, surplus / h, w, h);
    dummybytes = static_cast<std::uint32_t>(surplus / h);

    // With 50 rows, a surplus of 50 bytes is a padding of 1 a row. A surplus of 53 also gives 1,
    // and the 3 bytes left over bring only this warning.
    if (surplus % h != 0)
        warn("%s: the %" PRIu64 " bytes after the pixel data do not divide evenly over %" PRIu32
             " rows; each row's padding is taken as %" PRIu32,
             picture, surplus, h, dummybytes);
    // A header that disagrees does not stop the run: the typed dimensions stay in force. Without a
    // readable BMP header there is nothing to compare.
    if (dims && (dims->width != w || dims->height != h))
        warn("%s: its header gives %" PRId64 " x %" PRId64 ", typed %" PRIu32 " x %" PRIu32,
             picture, dims->width, dims->height, w, h);
}

int interactive_run()
{
    // When no number can be read, w keeps the value it had; h and s are treated alike.
    if (auto v = ask("Input file must be a 24-bit uncompressed Windows BMP file!\n"
                     "Source image width       > "))
        w = *v;
    if (w == 0)
        return status_done;
    if (auto v = ask("Source image height      > "))
        h = *v;
    if (h == 0)
        return status_done;
    // Only the low 16 bits are kept, so 65537 would become factor 1.
    if (auto v = ask("Spreading factor         > "))
        s = static_cast<std::uint16_t>(*v);
    if (weight(s) == 0)
        fail(status_bad_factor, "spreading factor %u has weight 0: its coded form cannot be decoded",
             static_cast<unsigned>(s));

    measure_picture();
    // The rows of the window, not the picture (12*w*h has been checked above).
    bmp = static_cast<std::uint32_t*>(std::calloc(window_rows(h, s) * 3 * std::size_t{w}, sizeof *bmp));
    if (!bmp)
        fail(status_no_buffer, "cannot allocate the value buffer for %" PRIu32 " x %" PRIu32
             " pixels (%" PRIu64 " rows)", w, h, static_cast<std::uint64_t>(window_rows(h, s)));

    encode();
    decode();
    std::free(bmp);
    bmp = nullptr;
    std::fflush(stdout);
    pause();
    return status_done;
}

} // namespace

std::optional<HeaderDims> header_dims(const unsigned char* bytes, std::size_t n)
{
    using namespace tarvelon::bmp;
    // The length is tested first, so a short buffer is never read past its end.
    if (n < height_at + 4 || bytes[magic_at] != 'B' || bytes[magic_at + 1] != 'M')
        return std::nullopt;
    // BMP marks rows stored top down by a negative height. The value is widened to 64 bits before
    // its sign is changed, because -2147483648 has no positive 32-bit counterpart.
    const std::int64_t height = static_cast<std::int32_t>(get_u32(bytes, height_at));
    return HeaderDims{static_cast<std::int32_t>(get_u32(bytes, width_at)),
                      height < 0 ? -height : height};
}

int run(int argc, char** argv)
{
    platform::report_failed_writes();
    banner();
    if (argc != 1 && argc != 5) {
        std::fputs("Wrong parameter number", stdout);
        fail(status_wrong_arguments, "expected no arguments or four, got %d", argc - 1);
    }
    const int status = argc == 5 ? file_check_run(argv) : interactive_run();
    // The files are complete by now; what is missing is what was shown.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // ferror() also catches a write that failed earlier, when this last flush succeeds. errno then
    // says nothing about the cause, so the general text is used.
    if (!flushed || std::ferror(stdout))
        fail(status_output_cut, "standard output: cannot be written: %s",
             !flushed && error != 0 ? std::strerror(error) : "a write to it failed");
    return status;
}

} // namespace tarvelon::console
