// The console's pieces that a whole run cannot reach: the diagnostic, the
// length measure, the passes on a file cut short, and the number reader.
#include "console/front.hpp"
#include "console/input.hpp"
#include "console/passes.hpp"
#include "console/state.hpp"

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
    void allocate(std::uint32_t w, std::uint32_t h)
    {
        con::w = w;
        con::h = h;
        con::bmp = static_cast<std::uint32_t*>(std::calloc(3u * w * h, sizeof(std::uint32_t)));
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

// encode and decode on a file that ends early, in a folder of its own.
class CutShort : public ConsoleState {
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
    fs::path dir_, old_;
};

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
