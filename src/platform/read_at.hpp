// Reading an open file at a given offset, leaving its position alone, so that
// several threads can read one open file at once and no stream of a run ever
// opens the file by its name again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tarvelon::platform {

// Reads up to n bytes of the file open as `fp`, from `offset` on: the number
// of bytes there were before the end of the file, or -1 with errno set when
// reading fails. Short only at the end of the file. The stream's position
// and buffer are neither used nor changed. Safe to call from several threads
// on one stream.
[[nodiscard]] std::int64_t read_at(std::FILE* fp, void* dst, std::size_t n,
                                   std::uint64_t offset) noexcept;

} // namespace tarvelon::platform
