// Malformed and unusual picture files: every one a clear error, never a crash.
#include "imageio/picture.hpp"
#include "lab_support.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace io = tarvelon::imageio;
using io::IoError;
using labtest::TempDir;

// Drives the picture reader and writer with damaged files and paths that can't be written, and
// checks the exact IoError for nearly every one. Each damaged file starts as a valid one built in
// memory, gets one edit and is saved in a temporary folder, so the edit alone explains the error.
// Some cases are then repeated through the built program, where the error must become an exit
// status and a single line on stderr.
TEST(MalformedInput, EveryEditOfAValidBmpIsAClearError)
{
    const io::Picture pic = labtest::random_picture(5, 4, 21);
    const std::string valid = labtest::bottom_up_bmp(pic); // rows of 15 + 1 padding bytes
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        IoError want;
    };
    // Builds an edit that writes v as n little-endian bytes at a fixed offset. The inner lambda
    // copies its values, since it runs long after this call has returned.
    auto le = [](std::size_t at, std::uint32_t v, int n) {
        return [=](std::string& s) { pictures::put_le(s, at, v, n); };
    };
    // The offsets are those of the BMP header: 10 pixel data, 14 info header size, 18 width, 22
    // height, 26 planes, 28 bits, 30 compression. Some edits break two rules and so fix the order
    // of the checks: a width of 0x10000000 also needs far more data than the file has, yet must
    // give too_large, not truncated. Height 5 needs 80 bytes of rows where 64 are stored.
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
        // Each case edits a fresh copy, so edits don't add up.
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
    // rfind with position 0 matches only at the start. The program runs inside the folder, so the
    // message holds the bare file name.
    EXPECT_EQ(r.err.rfind("tarvelon-lab: bad.bmp: truncated", 0), 0u) << r.err;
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
    // The signature takes 8 bytes, the chunk's length and type 8 more and its data 13, so the CRC
    // begins at byte 29. XOR with a nonzero value is sure to change it.
    bad_crc[29] = static_cast<char>(bad_crc[29] ^ 0x55); // in the IHDR's CRC
    const Case cases[] = {
        {"signature only", png.substr(0, 8), IoError::bad_png},
        {"cut in the data", png.substr(0, png.size() / 2), IoError::bad_png},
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
    // Only some error is asked for, since a folder may fail at the open or at the first read,
    // depending on the system.
    EXPECT_NE(io::read_picture(dir.path.string(), out).error, IoError::none); // a folder
}

TEST(WrittenFiles, BmpRowsArePaddedAndAWriteFailureIsReported)
{
    const io::Picture pic = labtest::random_picture(5, 3, 8);
    TempDir dir;
    // Three rows of 16 bytes put the padding at 15, 31 and 47 after the 54 header bytes. The
    // expected text has these set to zero, so the writer's padding must be zero whatever the
    // helper puts there.
    ASSERT_TRUE(io::write_bmp((dir / "o.bmp").string(), pic));
    // No source header to reuse: a standard one, rows of 15 bytes padded to 16.
    EXPECT_EQ(labtest::slurp(dir / "o.bmp").substr(54), labtest::bottom_up_bmp(pic).substr(54).replace(15, 1, 1, '\0').replace(31, 1, 1, '\0').replace(47, 1, 1, '\0'));
    io::Picture back;
    ASSERT_TRUE(io::read_picture((dir / "o.bmp").string(), back));
    EXPECT_EQ(back.bytes, pic.bytes);

    // Only the real device: some sandboxes have a plain file by that name.
    if (std::filesystem::is_character_file("/dev/full")) {
        // The device opens normally and refuses the data, so this is write_failed and not
        // cannot_create. A file this small may sit in a buffer until it is flushed or closed, so
        // errors at that point have to be noticed too.
        EXPECT_EQ(io::write_bmp("/dev/full", pic).error, IoError::write_failed);
        EXPECT_EQ(io::write_png("/dev/full", pic).error, IoError::write_failed);
    }
    EXPECT_EQ(io::write_bmp((dir / "no/such/o.bmp").string(), pic).error, IoError::cannot_create);

    // Through the program: an output that cannot be written has its own status.
    labtest::spit(dir / "in.bmp", labtest::bottom_up_bmp(pic));
    std::filesystem::create_directory(dir / "taken.bmp");
    // A folder stands where the first file should go, and the second has no parent folder. The two
    // endings take in both the BMP and the PNG output.
    for (const char* out : {"taken.bmp", "no/such.png"}) {
        const auto r = labtest::lab({"run", "in.bmp", "--out", out}, dir.path);
        EXPECT_EQ(r.status, 3) << out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

} // namespace
