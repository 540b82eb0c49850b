#include "console/files.hpp"

#include "console/pass_support.hpp"
#include "console/state.hpp"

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
        cannot_create(path, errno);
    return fp;
}

} // namespace tarvelon::console
