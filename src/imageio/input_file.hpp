// A picture file open for reading, for the readers in this folder only: a
// regular file (a device or a FIFO has no length to check the headers
// against), closed when the object goes.
#pragma once

#include "imageio/picture.hpp"

#include <sys/stat.h>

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
        f = std::fopen(path.c_str(), "rb");
        if (!f)
            return {IoError::cannot_open, std::strerror(errno)};
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
            return {IoError::cannot_open, "not a regular file"};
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
