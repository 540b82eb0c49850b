/*
 * Reads a block at an offset by asking the system repeatedly until the block is full or the file
 * ends. Both branches keep the count in done, which moves the target address and the file offset
 * together.
 */
#include "platform/read_at.hpp"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarvelon::platform {

std::int64_t read_at(std::FILE* fp, void* dst, std::size_t n, std::uint64_t offset) noexcept
{
    auto* bytes = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
#if defined(_WIN32)
    // A positional read of the handle under the stream: ReadFile with the
    // offset in an OVERLAPPED on a handle opened for synchronous reading.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    while (done < n) {
        const std::uint64_t at = offset + done;
        // The offset goes in two 32-bit halves: 0x100000005 becomes OffsetHigh 1 and Offset 5.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t left = n - done;
        // A DWORD cannot hold every size_t, so each round asks for 1 GiB at most.
        const DWORD want = left < (1u << 30) ? static_cast<DWORD>(left) : (1u << 30);
        DWORD got = 0;
        if (!ReadFile(handle, bytes + done, want, &got, &where)) {
            // With an OVERLAPPED, a read starting at the end fails with this code; it is no error
            // here.
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            errno = EIO;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
#else
    const int fd = fileno(fp);
    while (done < n) {
        const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            // Interrupted before any byte came: the same range is asked for again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
#endif
    return static_cast<std::int64_t>(done);
}

} // namespace tarvelon::platform
