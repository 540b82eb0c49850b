// A row of "out.bmp" as the inverse pass fills it and the writer writes it.
// Internal to the passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelon::console {

// Its bytes, aligned to 32, followed by the padding, zeros that stay.
class OutputRow {
public:
    OutputRow();
    unsigned char* data()
    {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes_.data());
        return bytes_.data() + (32 - at % 32) % 32;
    }
    // To fp2: the row and its padding; false with errno set when a write fails.
    bool write();

private:
    std::size_t size_;
    std::vector<unsigned char> bytes_;
};

} // namespace tarvelon::console
