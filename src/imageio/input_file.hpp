// A picture file open for reading, for the readers in this folder only: a
// regular file (a device or a FIFO has no length to check the headers
// against), closed when the object goes.
#pragma once

#include "imageio/picture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tarvelon::imageio {

struct InputFile {
    std::FILE* f = nullptr;
    std::uint64_t length = 0; // bytes

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile()
    {
        if (f)
            std::fclose(f);
    }

    [[nodiscard]] IoResult open(const std::string& path)
    {
        // O_NONBLOCK: a FIFO's open would wait for a writer, for ever; what
        // was opened is then looked at on the descriptor itself, so that the
        // name cannot have changed in between.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return {IoError::cannot_open, std::strerror(errno)};
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
            ::close(fd);
            return {IoError::cannot_open, "not a regular file"};
        }
        f = fdopen(fd, "rb");
        if (!f) {
            const int err = errno;
            ::close(fd);
            return {IoError::cannot_open, std::strerror(err)};
        }
        length = static_cast<std::uint64_t>(st.st_size);
        return {};
    }
};

// The readers, from the start of a file already open: read_picture opens a
// file once, looks at its first bytes, and hands it on.
[[nodiscard]] IoResult read_bmp(InputFile& file, Picture& out);
[[nodiscard]] IoResult read_png(InputFile& file, Picture& out);
[[nodiscard]] IoResult read_pnm(InputFile& file, Picture& out);
[[nodiscard]] IoResult read_jpeg(InputFile& file, Picture& out);

} // namespace tarvelon::imageio
