// Malformed and unusual picture files: every one a clear error, never a crash.
#include "imageio/picture.hpp"
#include "lab_support.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <functional>

namespace {

namespace io = tarvelon::imageio;
using io::IoError;
using labtest::TempDir;

// Feeds the picture reader files that break one rule at a time and checks which IoError comes
// back, then does the same for the writers with targets that fail. The PNG cases go further than a
// broken byte: lengths and dimensions that promise more than the file holds must be refused as
// truncated, while a very dense but honest PNG must still be read. Helpers below make both kinds,
// one by patching a valid file and the other by calling libpng directly. A few cases also run
// through the program to check its status and its one-line message.
TEST(MalformedInput, EveryEditOfAValidBmpIsAClearError)
{
    const io::Picture pic = labtest::random_picture(5, 4, 21);
    const std::string valid = labtest::bottom_up_bmp(pic); // rows of 15 + 1 padding bytes
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        IoError want;
    };
    // The returned edit captures by value because the arguments are gone by the time the loop runs
    // it.
    auto le = [](std::size_t at, std::uint32_t v, int n) {
        return [=](std::string& s) { pictures::put_le(s, at, v, n); };
    };
    // Values above 0x7FFFFFFF are negative in these signed fields: 0xFFFFFFFB is a width of -5,
    // and 0x80000001 a top-down height of 2147483647 rows. 0x80000000 has no positive counterpart
    // in 32 bits, so it is refused as a dimension before its sign can be dropped. An info header
    // of 124 bytes would end at 14 + 124 = 138, past the pixel data's offset.
    const Case cases[] = {
        {"empty", [](std::string& s) { s.clear(); }, IoError::unknown_format},
        {"magic", [](std::string& s) { s[0] = 'X'; }, IoError::unknown_format},
        {"header cut", [](std::string& s) { s.resize(30); }, IoError::truncated},
        {"last row cut", [](std::string& s) { s.resize(s.size() - 2); }, IoError::truncated},
        {"32 bits", le(28, 32, 2), IoError::unsupported},
        {"8 bits", le(28, 8, 2), IoError::unsupported},
        {"compressed", le(30, 1, 4), IoError::unsupported},
        {"core header", le(14, 12, 4), IoError::unsupported},
        {"no planes", le(26, 0, 2), IoError::bad_header},
        {"offset in header", le(10, 20, 4), IoError::bad_header},
        {"offset past end", le(10, 0x7FFFFFF0u, 4), IoError::truncated},
        {"info past offset", le(14, 124, 4), IoError::bad_header},
        {"zero width", le(18, 0, 4), IoError::bad_dimensions},
        {"negative width", le(18, 0xFFFFFFFBu, 4), IoError::bad_dimensions},
        {"zero height", le(22, 0, 4), IoError::bad_dimensions},
        {"INT32_MIN height", le(22, 0x80000000u, 4), IoError::bad_dimensions},
        {"buffer too large", le(18, 0x10000000, 4), IoError::too_large},
        {"taller than file", le(22, 5, 4), IoError::truncated},
        {"huge top-down", le(22, 0x80000001u, 4), IoError::too_large},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid bytes stay untouched, so every case differs from a good file by its own edit
        // alone.
        std::string bytes = valid;
        c.edit(bytes);
        labtest::spit(dir / "bad.bmp", bytes);
        io::Picture out;
        const auto r = io::read_picture((dir / "bad.bmp").string(), out);
        EXPECT_EQ(r.error, c.want) << r.message("bad.bmp");
    }
    // Through the program: status 2 and one line naming the file.
    labtest::spit(dir / "bad.bmp", valid.substr(0, valid.size() - 2));
    const auto r = labtest::lab({"run", "bad.bmp"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("tarvelon-lab: bad.bmp: truncated", 0), 0u) << r.err;
    // One newline in all of stderr means that the message is the only thing printed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(MalformedInput, BrokenPngsAndOtherFilesAreClearErrors)
{
    TempDir dir;
    labtest::write_rgb_png(dir / "ok.png", labtest::random_picture(6, 6, 2));
    const std::string png = labtest::slurp(dir / "ok.png");
    struct Case {
        const char* name;
        std::string bytes;
        IoError want;
    };
    std::string bad_crc = png;
    // Only the stored CRC changes; the dimensions before it stay valid, so the checksum is the
    // sole reason to refuse the file.
    bad_crc[29] = static_cast<char>(bad_crc[29] ^ 0x55); // in the IHDR's CRC
    // After the IHDR, the header of a chunk that claims a gigabyte.
    const std::string claims_a_gigabyte = png.substr(0, 33) + std::string("\x40\x00\x00\x3b", 4) + "sPLT";
    // The first 33 bytes are the signature and the whole IHDR chunk. The next chunk claims
    // 0x4000003b = 1073741883 bytes, but the file ends right after its type, so the length must be
    // checked against the file before anything is set aside for it. A file cut in half is
    // truncated for the same reason, while a bare signature has no chunk to measure and is
    // bad_png.
    const Case cases[] = {
        {"signature only", png.substr(0, 8), IoError::bad_png},
        {"a chunk past the end", claims_a_gigabyte, IoError::truncated},
        {"cut in the data", png.substr(0, png.size() / 2), IoError::truncated},
        {"bad IHDR CRC", bad_crc, IoError::bad_png},
        {"text", "hello, world\n", IoError::unknown_format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        labtest::spit(dir / "bad.png", c.bytes);
        io::Picture out;
        EXPECT_EQ(io::read_picture((dir / "bad.png").string(), out).error, c.want);
    }
    io::Picture out;
    EXPECT_EQ(io::read_picture((dir / "missing.bmp").string(), out).error, IoError::cannot_open);
    EXPECT_NE(io::read_picture(dir.path.string(), out).error, IoError::none); // a folder
}

// A PNG's IHDR with other dimensions, its CRC made right again.
std::string with_dimensions(std::string png, std::uint32_t w, std::uint32_t h)
{
    // PNG stores numbers with the high byte first, so i = 0 takes the top 8 bits with a shift of
    // 24.
    auto put_be = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put_be(16, w);
    put_be(20, h);
    // The CRC covers the 4 type bytes and the 13 data bytes, not the length before them. It has to
    // be worked out after both dimensions are in place, or the reader would refuse the file for
    // its checksum and never reach the size check.
    const auto* ihdr = reinterpret_cast<const Bytef*>(png.data() + 12); // type and data
    put_be(29, static_cast<std::uint32_t>(crc32(0, ihdr, 17)));
    return png;
}

// The densest PNG there is: one bit a pixel, all black, at the best compression.
void write_black_1bit_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h)
{
    // The ASSERT and FAIL macros return from the function they stand in, so this helper must
    // return void, and a failure here doesn't by itself stop the test that called it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it must be set before the first call
    // that writes. The file and both structs are made earlier and not reassigned afterwards, so
    // they can still be released here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Eight pixels share a byte, rounded up: 6000 pixels take 750 bytes. A zero bit is black in a
    // grey PNG, so the same row serves for the whole picture.
    std::vector<png_byte> row((w + 7) / 8, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last buffered bytes may reach the disk only on closing, so the result of fclose counts
    // as part of the write.
    ASSERT_EQ(std::fclose(f), 0);
}

TEST(MalformedInput, APngTooShortForItsDimensionsIsRefusedBeforeItsBuffer)
{
    TempDir dir;
    labtest::write_rgb_png(dir / "ok.png", labtest::random_picture(5, 3, 7));
    const std::string png = labtest::slurp(dir / "ok.png");
    // Within the codec's limit (a gigabyte of pixels), in a hundred bytes.
    for (auto [w, h] : {std::pair{20000u, 17000u}, {1000000u, 300u}, {30000u, 300u}}) {
        labtest::spit(dir / "claims.png", with_dimensions(png, w, h));
        io::Picture out;
        const auto r = io::read_picture((dir / "claims.png").string(), out);
        EXPECT_EQ(r.error, IoError::truncated) << r.message("claims.png");
    }
    // A real picture of that kind holds its data: a bit a pixel, compressed a
    // thousandfold, is still read.
    write_black_1bit_png(dir / "black.png", 6000, 5000);
    io::Picture black;
    const auto r = io::read_picture((dir / "black.png").string(), black);
    ASSERT_TRUE(r) << r.message("black.png");
    EXPECT_EQ(black.width, 6000u);
    EXPECT_EQ(std::count(black.bytes.begin(), black.bytes.end(), 0), 3 * 6000 * 5000);
}

TEST(WrittenFiles, BmpRowsArePaddedAndAWriteFailureIsReported)
{
    const io::Picture pic = labtest::random_picture(5, 3, 8);
    TempDir dir;
    ASSERT_TRUE(io::write_bmp((dir / "o.bmp").string(), pic));
    // No source header to reuse: a standard one, rows of 15 bytes padded to 16.
    EXPECT_EQ(labtest::slurp(dir / "o.bmp").substr(54), labtest::bottom_up_bmp(pic).substr(54).replace(15, 1, 1, '\0').replace(31, 1, 1, '\0').replace(47, 1, 1, '\0'));
    // Reading the file back must give the pixels without the padding, in the same row order as
    // they went in.
    io::Picture back;
    ASSERT_TRUE(io::read_picture((dir / "o.bmp").string(), back));
    EXPECT_EQ(back.bytes, pic.bytes);

    // Only the real device: some sandboxes have a plain file by that name.
    if (std::filesystem::is_character_file("/dev/full")) {
        // Opening works here and only the writing fails, which sets this case apart from the
        // missing folder below.
        EXPECT_EQ(io::write_bmp("/dev/full", pic).error, IoError::write_failed);
        EXPECT_EQ(io::write_png("/dev/full", pic).error, IoError::write_failed);
    }
    EXPECT_EQ(io::write_bmp((dir / "no/such/o.bmp").string(), pic).error, IoError::cannot_create);

    // Through the program: an output that cannot be written has its own status.
    labtest::spit(dir / "in.bmp", labtest::bottom_up_bmp(pic));
    std::filesystem::create_directory(dir / "taken.bmp");
    for (const char* out : {"taken.bmp", "no/such.png"}) {
        const auto r = labtest::lab({"run", "in.bmp", "--out", out}, dir.path);
        // Status 3 is for output that fails, where an unreadable input gives 2, so a script can
        // tell the two apart.
        EXPECT_EQ(r.status, 3) << out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

} // namespace
