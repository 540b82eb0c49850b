#include "console/output_row.hpp"

#include "console/picture_rows.hpp"
#include "console/state.hpp"

#include <algorithm>
#include <cstdio>

namespace tarvelon::console {
namespace {

// Padding up to this many bytes a row is written along with the row, one
// call a row; more is written in chunks.
constexpr std::uint32_t inline_padding = 1u << 16;

bool write_zeros(std::uint64_t n)
{
    static const unsigned char zeros[4096] = {};
    while (n > 0) {
        const std::size_t chunk = n < sizeof zeros ? static_cast<std::size_t>(n) : sizeof zeros;
        if (std::fwrite(zeros, 1, chunk, fp2) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

} // namespace

OutputRow::OutputRow()
    : size_(row_elements() + std::min(dummybytes, inline_padding)), bytes_(size_ + 32, 0)
{
}

bool OutputRow::write()
{
    return std::fwrite(data(), 1, size_, fp2) == size_ &&
           (dummybytes <= inline_padding || write_zeros(dummybytes));
}

} // namespace tarvelon::console
