#include "console/files.hpp"

#include "console/pass_support.hpp"
#include "console/state.hpp"
#include "platform/whole_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarvelon::console {
namespace {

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

bool is_regular(std::FILE* fp)
{
#if defined(_WIN32)
    struct _stat64 st;
    return _fstat64(_fileno(fp), &st) == 0 && (st.st_mode & _S_IFREG);
#else
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// What the name stands for now, links followed, when it is there and not a
// regular file: opening a FIFO for reading would wait for a writer.
bool names_other_than_regular(const char* path)
{
#if defined(_WIN32)
    struct _stat64 st;
    return _stat64(path, &st) == 0 && !(st.st_mode & _S_IFREG);
#else
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
#endif
}

platform::WholeFile output_file;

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
    // Looked at before the open, so that a FIFO never blocks it; the open
    // file is looked at again, whatever took the name in between.
    if (names_other_than_regular(path))
        fail(status_input_failed, "%s: not a regular file", path);
    std::FILE* fp = open_input(path);
    if (!is_regular(fp))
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

void refuse_same_file(std::FILE* input, const char* input_path, const char* output)
{
    // A device read and written (/dev/null twice) loses nothing.
    if (!is_regular(input))
        return;
    const auto in = platform::id_of(input);
    const auto out = platform::id_of(output);
    if (in && out && *in == *out)
        fail(status_same_file, "%s is the same file as %s: refused, to keep %s as it is", output,
             input_path, input_path);
}

int start_output(const char* path) { return output_file.open(path); }

void cannot_create_output(const char* path, int error)
{
    if (output_file.refused_by_folder())
        fail(status_output_failed, "%s: cannot create a new file beside it: %s", path,
             std::strerror(error));
    cannot_create(path, error);
}

std::FILE* output_stream() { return output_file.stream(); }

void output_wrote(std::uint64_t n) noexcept { output_file.wrote(n); }

void commit_output()
{
    fp2 = nullptr;
    if (const int error = output_file.commit(); error != 0)
        write_failed(error);
}

void discard_output() noexcept
{
    if (!output_file.stream())
        return;
    if (fp2 == output_file.stream())
        fp2 = nullptr;
    output_file.discard();
}

} // namespace tarvelon::console
