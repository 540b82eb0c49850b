// Pictures no one tuned for: a few hundred copies of valid BMP and PNG files
// with bytes flipped, lengths cut and header fields edited, each through the
// built program. Every run must end by itself with status 0 (a picture it
// could read) or 2 (one it refused, in exactly one line), never by a signal.
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

struct Field {
    std::size_t at;
    int bytes;
    bool big_endian;
};

// The header fields worth editing, and values that sit on their edges.
const Field bmp_fields[] = {{2, 4, false},  {10, 4, false}, {14, 4, false}, {18, 4, false},
                            {22, 4, false}, {26, 2, false}, {28, 2, false}, {30, 4, false},
                            {34, 4, false}};
const Field png_fields[] = {{16, 4, true}, {20, 4, true}, {24, 1, true}, {25, 1, true},
                            {26, 1, true}, {27, 1, true}, {28, 1, true}, {8, 4, true},
                            {33, 4, true}};
const std::uint32_t edge_values[] = {0,          1,          2,          3,          4,
                                     7,          8,          12,         16,         24,
                                     40,         54,         124,        255,        256,
                                     65535,      65536,      18919,      0x7FFFFFFF, 0x80000000,
                                     0x80000001, 0xFFFFFFFB, 0xFFFFFFFF, 0x10000000, 357913942};

void put(std::string& s, const Field& f, std::uint32_t v)
{
    for (int i = 0; i < f.bytes; ++i) {
        const int shift = 8 * (f.big_endian ? f.bytes - 1 - i : i);
        s[f.at + static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFF);
    }
}

// A PNG's IHDR edited as a writer would have written it: its CRC right again.
void fix_ihdr_crc(std::string& png)
{
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    put(png, {29, 4, true}, crc);
}

std::vector<std::string> mutants(const std::string& valid, bool png, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::string> all;
    for (int i = 0; i < 30; ++i) { // flipped bytes, mostly in the headers
        std::string s = valid;
        const std::size_t span = i % 2 ? s.size() : std::min<std::size_t>(s.size(), 64);
        for (int k = 0, n = 1 + i % 4; k < n; ++k)
            s[below(span)] ^= static_cast<char>(1 + below(255));
        all.push_back(s);
    }
    for (int i = 0; i < 16; ++i) // cut anywhere
        all.push_back(valid.substr(0, below(valid.size())));
    const auto& fields = png ? png_fields : bmp_fields;
    for (const Field& f : fields) // every edge value in every field
        for (std::uint32_t v : edge_values) {
            std::string s = valid;
            put(s, f, v);
            if (png && f.at >= 16 && f.at < 29)
                fix_ihdr_crc(s);
            all.push_back(s);
        }
    for (int i = 0; i < 6; ++i) { // bytes inserted, the rest shifted
        std::string s = valid;
        s.insert(below(s.size()), std::string(1 + below(8), static_cast<char>(below(256))));
        all.push_back(s);
    }
    return all;
}

// A PNG of random pixels in one of libpng's formats.
std::string png_of(std::uint32_t w, std::uint32_t h, std::uint32_t format)
{
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * PNG_IMAGE_PIXEL_SIZE(format));
    std::mt19937 rng(w * h);
    for (auto& b : pixels)
        b = static_cast<std::uint8_t>(rng());
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("libpng cannot size the PNG");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("libpng cannot write the PNG");
    out.resize(size);
    return out;
}

// Each mutant by itself through `run`, and every third against the valid
// file through `compare`, which reads both.
void expect_clean_ends(const std::string& valid, bool png, std::uint32_t seed)
{
    TempDir dir;
    labtest::spit(dir / "valid", valid);
    const auto files = mutants(valid, png, seed);
    ASSERT_GE(files.size(), 200u);
    labtest::Limits limits;
    limits.timeout_seconds = 60;
    int refused = 0, read = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        labtest::spit(dir / "mutant", files[i]);
        const bool compare = i % 3 == 2;
        const auto r = compare ? labtest::lab({"compare", "valid", "mutant"}, dir.path, limits)
                               : labtest::lab({"run", "mutant", "--factor", "2"}, dir.path, limits);
        SCOPED_TRACE("mutant " + std::to_string(i) + (compare ? " (compare)" : " (run)") + ": " +
                     r.err);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0);
        ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status;
        if (r.status == 2) {
            ++refused;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("tarvelon-lab: ", 0), 0u);
            EXPECT_EQ(r.err.back(), '\n');
        } else {
            ++read;
            // Nothing said but what reading changed (the alpha composited, say).
            for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
                EXPECT_NE(r.err.find(": read with changes: ", at), std::string::npos);
            EXPECT_NE(r.out.find("PSNR"), std::string::npos);
        }
    }
    // Both ends seen: the edits are neither all harmless nor all fatal.
    EXPECT_GT(refused, 20);
    EXPECT_GT(read, 20);
}

TEST(MutatedFiles, BottomUpBmp)
{
    expect_clean_ends(labtest::bottom_up_bmp(labtest::random_picture(7, 5, 31)), false, 1);
}

TEST(MutatedFiles, TopDownBmpWithALargerHeader)
{
    expect_clean_ends(labtest::top_down_bmp(labtest::random_picture(6, 4, 32)), false, 2);
}

TEST(MutatedFiles, RgbPng)
{
    expect_clean_ends(png_of(8, 6, PNG_FORMAT_RGB), true, 3);
}

TEST(MutatedFiles, RgbaPng)
{
    expect_clean_ends(png_of(5, 7, PNG_FORMAT_RGBA), true, 4);
}

TEST(MutatedFiles, SixteenBitGreyAlphaPng)
{
    expect_clean_ends(png_of(6, 6, PNG_FORMAT_LINEAR_Y_ALPHA), true, 5);
}

} // namespace
