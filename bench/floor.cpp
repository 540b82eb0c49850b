// The least that any run of the console has to do, without the codec: read
// "test.bmp" row by row, fill a value buffer of 12 bytes a pixel from its pixel
// bytes, read the buffer back and write "out.bmp" (the header, the low 8 bits
// of every value, zero padding). The benchmark script times the console
// against this, so it uses the same allocation and the same stdio calls.
//
//     tarvelon_floor WIDTH HEIGHT      (in the folder that holds test.bmp)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: tarvelon_floor WIDTH HEIGHT\n", stderr);
        return 4;
    }
    const auto w = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto h = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::size_t n = 3 * std::size_t{w};
    std::FILE* in = std::fopen("test.bmp", "rb");
    if (!in || w == 0 || h == 0)
        return 2;
    std::fseek(in, 0, SEEK_END);
    const long length = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    const long padding = (length - 54 - static_cast<long>(n * h)) / static_cast<long>(h);
    if (padding < 0)
        return 6;

    auto* buf = static_cast<std::uint32_t*>(std::calloc(n * h, sizeof(std::uint32_t)));
    if (!buf)
        return 3;
    std::vector<unsigned char> head(54), row(n + static_cast<std::size_t>(padding));
    if (std::fread(head.data(), 1, head.size(), in) != head.size())
        return 2;
    for (std::size_t y = 0; y < h; ++y) {
        if (std::fread(row.data(), 1, row.size(), in) != row.size() && y + 1 < h)
            return 2;
        std::uint32_t* r = buf + y * n;
        for (std::size_t i = 0; i < n; ++i)
            r[i] = row[i];
    }
    std::fclose(in);

    std::FILE* out = std::fopen("out.bmp", "wb");
    if (!out || std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return 1;
    for (std::size_t i = n; i < row.size(); ++i)
        row[i] = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint32_t* r = buf + y * n;
        for (std::size_t i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>(r[i]);
        if (std::fwrite(row.data(), 1, row.size(), out) != row.size())
            return 1;
    }
    std::free(buf);
    return std::fclose(out) == 0 ? 0 : 1;
}
