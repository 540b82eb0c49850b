// The console's pieces that a whole run cannot reach: the diagnostic, the
// length measure, the passes on a file cut short or replaced between them,
// every layout of the passes' threads, and the number reader.
#include "console/files.hpp"
#include "console/front.hpp"
#include "console/input.hpp"
#include "console/passes.hpp"
#include "console/state.hpp"
#include "reference.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace con = tarvelon::console;

class ConsoleState : public ::testing::Test {
protected:
    void SetUp() override { con::reset_state(); }
    void TearDown() override
    {
        std::free(con::bmp);
        con::reset_state();
    }
    // The value buffer as the front end allocates it: the window's rows.
    void allocate(std::uint32_t w, std::uint32_t h, std::uint16_t s = 0)
    {
        con::w = w;
        con::h = h;
        con::s = s;
        con::bmp = static_cast<std::uint32_t*>(
            std::calloc(con::window_rows(h, s) * 3 * std::size_t{w}, sizeof(std::uint32_t)));
    }
};

std::string printed(void (*f)())
{
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

using TestOutOfRange = ConsoleState;

TEST(WindowRows, AreTheRowsTheInverseStillTakesOutAndAtLeastOne)
{
    struct Case {
        std::uint32_t h;
        std::uint16_t s;
        std::size_t rows;
    };
    const Case cases[] = {
        {1, 0, 1},          // nothing leaves the window; the first row is held
        {2, 0, 1},          // row 0 leaves at row 1
        {3, 0, 2},          // rows 0 and 1 leave; row y reuses row y - 2's place
        {4096, 0, 2},       {4096, 2, 6},       {4096, 8, 18},
        {10, 2, 5},         // rows 0..4 leave, each at its own place
        {5, 2, 1},          // the window (5 rows) covers the picture
        {4096, 1000, 2002}, {4096, 1024, 2047}, {4096, 2047, 1},
        {4096, 65535, 1},   {0xFFFFFFFFu, 65535, 131072},
    };
    for (const Case& c : cases)
        EXPECT_EQ(con::window_rows(c.h, c.s), c.rows) << c.h << " rows, factor " << c.s;
}

TEST_F(TestOutOfRange, PrintsEveryElementAbove255)
{
    allocate(1, 1);
    con::bmp[0] = 255;
    con::bmp[1] = 7;
    EXPECT_EQ(printed(con::test_outofrange), "");
    con::bmp[2] = 256;
    EXPECT_EQ(printed(con::test_outofrange), "      2:          256\n");
    con::bmp[0] = 0xFFFFFFFFu;
    EXPECT_EQ(printed(con::test_outofrange), "      0:           -1\n      2:          256\n");
}

TEST(Flen, MeasuresWithoutMovingThePosition)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fseek(f, 4, SEEK_SET);
    EXPECT_EQ(con::flen(f), 10);
    EXPECT_EQ(std::ftell(f), 4);
    EXPECT_EQ(std::fgetc(f), '4');
    std::fclose(f);
}

// encode and decode in a folder of their own.
class InFolder : public ConsoleState {
protected:
    void SetUp() override
    {
        ConsoleState::SetUp();
        dir_ = fs::temp_directory_path() / ("tarvelon-unit-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
        ConsoleState::TearDown();
    }
    static void write_input(const std::string& bytes)
    {
        std::ofstream("test.bmp", std::ios::binary) << bytes;
    }
    static std::string output()
    {
        std::ifstream in("out.bmp", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A well-formed picture through encode and decode, as the front end
    // would start them: what they print and "out.bmp".
    ref::WholeRun run(const std::string& file, std::uint32_t w, std::uint32_t h, std::uint16_t s)
    {
        write_input(file);
        con::reset_state();
        allocate(w, h, s);
        con::dummybytes = static_cast<std::uint32_t>((file.size() - 54 - 3 * std::size_t{w} * h) / h);
        testing::internal::CaptureStdout();
        con::encode();
        con::decode();
        std::fflush(stdout);
        ref::WholeRun r{testing::internal::GetCapturedStdout(), output()};
        std::free(con::bmp);
        con::bmp = nullptr;
        return r;
    }
    fs::path dir_, old_;
};

using CutShort = InFolder;

TEST_F(CutShort, MissingBytesEnterAs65535AndAreReloadedWithAllBitsSet)
{
    // 2 x 2 pixels need 12 bytes after the header; the file has 4.
    const std::string head(54, 'H');
    write_input(head + "\x01\x02\x03\x04");
    allocate(2, 2);
    con::fp1 = con::open_picture("test.bmp");
    // Factor 0: row 1 codes as itself plus the row above, 65535 + 1 .. 65535 + 4
    // and 2 * 65535; the smallest bound is element 0, the reloaded 1.
    EXPECT_EQ(printed([] {
                  con::forward_pass();
                  con::reload_first_row();
                  con::quantise_pass();
              }),
              "  0\b\b\b  1\b\b\b    131070          1\n");
    EXPECT_EQ(con::max, 131069u);
    EXPECT_EQ(con::bmp[3], 4u);
    EXPECT_EQ(con::bmp[4], 0xFFFFFFFFu);
    EXPECT_EQ(con::bmp[5], 0xFFFFFFFFu);
    std::fclose(con::fp1);
}

TEST_F(CutShort, WholeRunWritesTheLowBitsAnd255ForAMissingHeader)
{
    // 1 x 1 pixels, the file ends inside the header: 30 bytes.
    const std::string head(30, 'H');
    write_input(head);
    allocate(1, 1);
    con::dummybytes = 1;
    testing::internal::CaptureStdout();
    con::encode();
    con::decode();
    std::fflush(stdout);
    // The pixel bytes past the end are all bits set: written as 255.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  0\b\b\b        -1         -1\n  0\b\b\b");
    EXPECT_EQ(output(), head + std::string(24, '\xFF') + "\xFF\xFF\xFF" + std::string(1, '\0'));
    EXPECT_EQ(con::fp1, nullptr);
    EXPECT_EQ(con::fp2, nullptr);
}

// Every layout of the passes' threads (one band and one producer or many, a
// writer of its own or none, the inverse in one thread or two halves) gives
// the one-thread run, and that is the reference run where the window walk is
// affordable: on band and chunk boundaries, one row, two, fewer rows than
// the window, rows kept and left.
using ThreadLayouts = InFolder;

TEST_F(ThreadLayouts, AllGiveTheSameRun)
{
    struct Shape {
        std::uint32_t w, h;
        std::uint16_t s;
        bool walk; // check against the window walk too
    };
    const Shape shapes[] = {
        {200, 120, 0, true},   {151, 150, 2, true},   {97, 230, 3, true},
        {230, 97, 9, true},    {100, 700, 0, true},   {22000, 1, 65535, false},
        {11000, 2, 0, true},   {7000, 4, 2, true},    {128, 180, 40, false},
        {300, 80, 200, false}, {1000, 66, 65535, false},
        // Wide enough for the inverse to share each row out in two halves.
        {1000, 80, 3, true},   {2000, 64, 8, true},   {700, 100, 2, true},
    };
    std::uint32_t seed = 300;
    for (const Shape& c : shapes) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " factor " +
                     std::to_string(c.s));
        ASSERT_GE(3ull * c.w * c.h, 1ull << 16) << "too small for a second thread";
        const std::string file = pictures::random_bmp(c.w, c.h, seed++);
        con::use_threads(1);
        const ref::WholeRun alone = run(file, c.w, c.h, c.s);
        if (c.walk) {
            const ref::WholeRun want = ref::whole_run(file, c.w, c.h, c.s);
            EXPECT_TRUE(alone.printed == want.printed) << "one thread: output differs";
            EXPECT_TRUE(alone.out_bmp == want.out_bmp) << "one thread: out.bmp differs";
        }
        for (unsigned threads : {2u, 3u, 4u, 5u, 8u, 16u}) {
            con::use_threads(threads);
            const ref::WholeRun r = run(file, c.w, c.h, c.s);
            EXPECT_TRUE(r.printed == alone.printed) << threads << " threads: output differs";
            EXPECT_TRUE(r.out_bmp == alone.out_bmp) << threads << " threads: out.bmp differs";
        }
    }
    con::use_threads(0);
}

// The passes read the file that was open when they began, whatever has been
// renamed over its name since: a replacement between the two forward passes
// changes nothing.
TEST_F(InFolder, PassesReadTheOpenFileNotTheName)
{
    const std::uint32_t w = 150, h = 160;
    const std::uint16_t s = 2;
    const std::string original = pictures::random_bmp(w, h, 41);
    const std::string other = pictures::random_bmp(w, h, 42);
    const ref::WholeRun want = ref::whole_run(original, w, h, s);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        con::use_threads(threads);
        write_input(original);
        std::ofstream("other.bmp", std::ios::binary) << other;
        con::reset_state();
        allocate(w, h, s);
        con::dummybytes = 2; // 450 bytes a row, padded to 452
        testing::internal::CaptureStdout();
        con::encode(); // opens test.bmp, codes it once for the bounds
        fs::rename("other.bmp", "test.bmp");
        con::decode(); // codes it again, unspreads and writes
        std::fflush(stdout);
        EXPECT_TRUE(testing::internal::GetCapturedStdout() == want.printed);
        EXPECT_TRUE(output() == want.out_bmp) << "out.bmp was not made from the original";
        std::free(con::bmp);
        con::bmp = nullptr;
    }
    con::use_threads(0);
}

TEST(ReadDecimal, ReadsAsFormattedInputDoes)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"451", 451u},
        {"  \n\t 12abc", 12u},
        {"+7", 7u},
        {"-1", 0xFFFFFFFFu},
        {"-451", 0u - 451u},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0u},
        {"99999999999", static_cast<std::uint32_t>(99999999999ull)},
        {"00017", 17u},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+ 5", std::nullopt},
        {"0x10", 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(con::parse_decimal(c.text), c.value);
        std::FILE* f = std::tmpfile();
        std::fputs(c.text, f);
        std::rewind(f);
        EXPECT_EQ(con::read_decimal(f), c.value);
        std::fclose(f);
    }
}

TEST(ReadDecimal, LeavesTheRestForTheNextRead)
{
    std::FILE* f = std::tmpfile();
    std::fputs("451 300 0\nx", f);
    std::rewind(f);
    EXPECT_EQ(con::read_decimal(f), 451u);
    EXPECT_EQ(con::read_decimal(f), 300u);
    EXPECT_EQ(con::read_decimal(f), 0u);
    EXPECT_EQ(std::fgetc(f), '\n');
    EXPECT_EQ(con::read_decimal(f), std::nullopt);
    std::fclose(f);
}

TEST(HeaderDims, ReadsWidthAndAbsoluteHeightOfABmpOnly)
{
    unsigned char head[26] = {'B', 'M'};
    head[18] = 0xC3; // 451
    head[19] = 0x01;
    head[22] = 0xD4; // -300
    head[23] = 0xFE;
    head[24] = head[25] = 0xFF;
    const auto dims = con::header_dims(head, sizeof head);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 451);
    EXPECT_EQ(dims->height, 300);
    EXPECT_FALSE(con::header_dims(head, 25));
    head[1] = 'X';
    EXPECT_FALSE(con::header_dims(head, sizeof head));
}

} // namespace
