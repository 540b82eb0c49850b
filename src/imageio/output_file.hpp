// Output files that appear under their names only when complete: the lab's
// face of platform::WholeFile (platform/whole_file.hpp, which says how, and
// what becomes of links, devices and modes), with its failures as IoResults.
// POSIX only; the lab, the one writer, is built for POSIX systems.
#pragma once

#include "imageio/picture.hpp"
#include "platform/whole_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace tarvelon::imageio {

class OutputFile {
public:
    OutputFile() = default; // an output not committed is discarded when it goes
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file that is to take the name `path`: cannot_create when
    // there is no such place for it.
    [[nodiscard]] IoResult open(const std::string& path);

    // Where the bytes go, from open until commit or discard (for writers such
    // as libpng that take a stream). Failed writes show in commit's result too.
    [[nodiscard]] std::FILE* stream() const noexcept { return file_.stream(); }
    [[nodiscard]] bool write(const void* data, std::size_t size) noexcept;

    // Puts the complete file under its name: write_failed when any write,
    // the flush, the sync, the close or the rename failed, and then nothing
    // has changed under the name.
    [[nodiscard]] IoResult commit();

    // Drops the new file; the name keeps what it had.
    void discard() noexcept { file_.discard(); }

private:
    platform::WholeFile file_;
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
