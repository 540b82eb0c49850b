// Output files that appear under their names only when complete. The bytes go
// to a new file beside the one they replace, which is flushed, synced to disk,
// closed and only then renamed over the name; when anything fails on the way
// the new file is removed and whatever had the name is left as it was.
//
// The edges, as a user of the name would expect them:
//   - a name that is a symbolic link is followed: the link stays and its
//     target is replaced (created, for a dangling link);
//   - an existing file that is not a regular one (a device such as /dev/null,
//     a FIFO, a descriptor under /dev/fd or /proc) is written in place, never
//     renamed over: renaming over /dev/null as root would replace the device;
//   - a file replaced keeps its permission bits (and, where the process may
//     set them, its owner and group); a new file gets 0666 less the umask; a
//     file the process may not write is refused, as it would be in place;
//   - a folder that takes no new file refuses the output rather than having
//     it written in place half-way.
// POSIX only; the lab, the one writer, is built for POSIX systems.
#pragma once

#include "imageio/picture.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace tarvelon::imageio {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // an output not committed is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file that is to take the name `path`: cannot_create when
    // there is no such place for it.
    [[nodiscard]] IoResult open(const std::string& path);

    // Where the bytes go, from open until commit or discard (for writers such
    // as libpng that take a stream). Failed writes show in commit's result too.
    [[nodiscard]] std::FILE* stream() const noexcept { return file_; }
    [[nodiscard]] bool write(const void* data, std::size_t size) noexcept;

    // Puts the complete file under its name: write_failed when any write,
    // the flush, the sync, the close or the rename failed, and then nothing
    // has changed under the name.
    [[nodiscard]] IoResult commit();

    // Drops the new file; the name keeps what it had.
    void discard() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::string temp_;   // the new file; empty when written in place
    std::string target_; // the name it takes, links followed
};

// Whether open(path) would find a place for the file, without making one:
// the folder the new file goes to exists and takes files, and a file there
// now may be written. As open's cannot_create when not; so that a run can
// refuse its outputs before it starts its work.
[[nodiscard]] IoResult check_writable(const std::string& path);

// A whole file of bytes, as above (text outputs, encoded pictures).
[[nodiscard]] IoResult write_file(const std::string& path, std::string_view bytes);
[[nodiscard]] IoResult write_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace tarvelon::imageio
