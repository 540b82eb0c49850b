#include "console/output_row.hpp"

#include "console/files.hpp"
#include "console/picture_rows.hpp"
#include "console/state.hpp"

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

// The padding goes along with the row when it is short, after it otherwise.
OutputRow::OutputRow()
    : size_(row_elements() + (dummybytes <= inline_padding ? dummybytes : 0)), bytes_(size_ + 32, 0)
{
}

bool OutputRow::write()
{
    if (std::fwrite(data(), 1, size_, fp2) != size_ ||
        (dummybytes > inline_padding && !write_zeros(dummybytes)))
        return false;
    output_wrote(row_elements() + std::uint64_t{dummybytes});
    return true;
}

} // namespace tarvelon::console
