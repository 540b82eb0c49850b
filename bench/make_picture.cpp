// Writes a 24-bit BMP of the given size for the whole-run benchmark: smooth
// gradients with a little deterministic noise, so that the coded values spread
// as a photograph's do.
//
//     make_picture WIDTH HEIGHT FILE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void put_le(unsigned char* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: make_picture WIDTH HEIGHT FILE\n", stderr);
        return 4;
    }
    const auto w = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto h = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::uint32_t row = 3 * w;
    const std::uint32_t padding = (4 - row % 4) % 4;
    unsigned char head[54] = {'B', 'M'};
    put_le(head + 2, 54 + (row + padding) * h, 4);
    put_le(head + 10, 54, 4);
    put_le(head + 14, 40, 4);
    put_le(head + 18, w, 4);
    put_le(head + 22, h, 4);
    put_le(head + 26, 1, 2);
    put_le(head + 28, 24, 2);
    put_le(head + 34, (row + padding) * h, 4);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f)
        return 1;
    std::fwrite(head, 1, sizeof head, f);
    std::vector<unsigned char> line(row + padding, 0);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                noise = noise * 1103515245u + 12345u;
                const std::uint32_t smooth = (x * (c + 1) + y * (3 - c)) * 255 / (4 * (w + h));
                line[3 * x + c] = static_cast<unsigned char>(smooth + ((noise >> 16) & 15));
            }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
