// The scheme's coded form as a file: written and read back it gives the
// levels exactly and, through the scheme's inverse, the same reconstruction;
// its header sits where the layout says; and a reader refuses every damaged
// file with a named error instead of reading past it.
#include "lab/scheme/scheme_coder.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <random>

namespace {

namespace lab = tarvelon::lab;
namespace io = tarvelon::imageio;
using lab::SchemeFileError;

// Reads four bytes as a little-endian number: 05 01 00 00 gives 5 + 256 = 261. It checks no
// length, so the caller must know that at + 3 lies inside the file.
std::uint32_t u32_at(const std::vector<std::uint8_t>& f, std::size_t at)
{
    // The top byte is widened to unsigned before its shift. As a plain int, a byte of 0x80 or more
    // shifted by 24 would run into the sign bit. The unsigned operand also makes the whole result
    // unsigned.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t{f[at + 3]} << 24;
}

// The inverse of u32_at: overwrites four bytes in place, lowest first. It doesn't grow the vector,
// so the field must already exist.
void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives both things the tests need from one run: the coded form to write and the reconstruction to
// compare with. A factor the scheme can't use shows up in the result's error, so tests that use
// the reconstruction check that first.
lab::SchemeRun scheme(const io::Picture& pic, std::uint16_t s)
{
    return lab::run_scheme(pic.bytes, pic.width, pic.height, s);
}

TEST(SchemeFile, GivesTheLevelsAndTheReconstructionBack)
{
    io::Picture sample;
    ASSERT_TRUE(io::read_picture(TARVELON_SAMPLE, sample));
    struct Case {
        io::Picture pic;
        std::uint16_t factor;
        int effort;
    };
    // One row (no levels), one column, windows taller and wider than the
    // picture, the fastest and the default effort, and a real photo.
    const Case cases[] = {{labtest::random_picture(1, 1, 1), 0, 7},  {labtest::random_picture(7, 1, 2), 2, 7},
                          {labtest::random_picture(1, 9, 3), 3, 1},  {labtest::random_picture(13, 21, 4), 9, 7},
                          {labtest::random_picture(16, 4, 5), 2, 1}, {sample, 0, 3},
                          {sample, 2, 7},                             {sample, 64, 7}};
    // Bound by reference, so the pictures, the photo among them, aren't copied for each case.
    for (const auto& [pic, s, effort] : cases) {
        SCOPED_TRACE(std::to_string(pic.width) + " x " + std::to_string(pic.height) + " factor " +
                     std::to_string(s) + " effort " + std::to_string(effort));
        const lab::SchemeRun run = scheme(pic, s);
        ASSERT_EQ(run.error, tarvelon::Error::none);
        // The form goes in as the scheme made it. Only the effort varies, and it may change the
        // file's bytes but not what is read back from them.
        const lab::SchemeFile file = lab::write_scheme_file(run.coded, {.effort = effort});
        ASSERT_EQ(file.error, "");
        lab::CodedForm back;
        // An assertion, not an expectation: after a refused file the comparisons below would look
        // at a form that was never filled in.
        ASSERT_EQ(lab::read_scheme_file(file.bytes, back), SchemeFileError::none);
        EXPECT_EQ(back.width, pic.width);
        EXPECT_EQ(back.height, pic.height);
        EXPECT_EQ(back.factor, s);
        EXPECT_EQ(back.bounds.max, run.bounds.max);
        EXPECT_EQ(back.bounds.min, run.bounds.min);
        EXPECT_EQ(back.first_row, run.coded.first_row);
        EXPECT_EQ(back.levels, run.coded.levels);
        std::vector<std::uint8_t> decoded;
        // Decodes the form that came out of the file, not run.coded, so a field lost on the way
        // would show here even if the comparisons above missed it.
        ASSERT_EQ(lab::decode_coded_form(back, decoded), tarvelon::Error::none);
        EXPECT_EQ(decoded, run.reconstruction);
    }
}

// On libjxl's threads the file is the one thread's byte for byte, at every
// effort: the sample is 2 x 2 of libjxl's groups of 256², which the threads
// share out.
TEST(SchemeFile, LibjxlsThreadsWriteTheSameBytes)
{
    io::Picture sample;
    ASSERT_TRUE(io::read_picture(TARVELON_SAMPLE, sample));
    // One run serves every effort and thread count below, so a difference in bytes can come only
    // from the writing.
    const lab::SchemeRun run = scheme(sample, 2);
    ASSERT_EQ(run.error, tarvelon::Error::none);
    for (int effort = 1; effort <= 9; ++effort) {
        SCOPED_TRACE("effort " + std::to_string(effort));
        // Left without a thread count, this call gives the one-thread file that the others are
        // held against.
        const lab::SchemeFile one = lab::write_scheme_file(run.coded, {.effort = effort});
        ASSERT_EQ(one.error, "");
        // Two threads are fewer than the sample's four groups and five are more, so both sharing
        // groups out and having idle threads are covered.
        for (const unsigned threads : {2u, 5u}) {
            const lab::SchemeFile many = lab::write_scheme_file(run.coded, {.effort = effort}, threads);
            ASSERT_EQ(many.error, "");
            // Compared with == inside EXPECT_TRUE so that a failure prints the two sizes and not
            // every byte of two files.
            EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads: " << many.bytes.size()
                                                 << " bytes against " << one.bytes.size();
        }
    }
}

// A hand-made form, not a scheme run, because a run on some picture need not produce all 257
// levels. Width 257 and height 3 leave two coded rows, so 2 x 257 x 3 = 1542 levels, which is six
// for each value.
TEST(SchemeFile, KeepsEveryLevelFrom0To256)
{
    lab::CodedForm form{.width = 257, .height = 3, .factor = 2, .bounds = {1000, 5}, .first_row = {}, .levels = {}};
    // Row 0 must hold exactly three bytes per pixel of width, or the writer refuses the form
    // before any level is tested.
    form.first_row.assign(3 * 257, 0xA5);
    for (std::uint16_t q = 0; q <= 256; ++q)
        for (int k = 0; k < 6; ++k) // both rows, all three channels: channels apart too
            form.levels.push_back(static_cast<std::uint16_t>((q + 85 * k) % 257));
    // For each fixed k the formula above runs through all 257 values once, so every level occurs
    // six times: q = 200 with k = 1 gives 285 % 257 = 28. The shuffle keeps those counts and
    // breaks up the regular pattern; the fixed seed makes the order repeatable.
    std::mt19937 rng(7);
    std::shuffle(form.levels.begin(), form.levels.end(), rng);
    const lab::SchemeFile file = lab::write_scheme_file(form, {.effort = 1});
    ASSERT_EQ(file.error, "");
    lab::CodedForm back;
    ASSERT_EQ(lab::read_scheme_file(file.bytes, back), SchemeFileError::none);
    EXPECT_EQ(back.levels, form.levels);
}

TEST(SchemeFile, HeaderFieldsLieWhereTheLayoutSays)
{
    // Width, height and factor are 5, 4 and 3, all different, so two fields written in each
    // other's place would be noticed.
    const io::Picture pic = labtest::random_picture(5, 4, 9);
    const lab::SchemeRun run = scheme(pic, 3);
    const auto f = lab::write_scheme_file(run.coded).bytes;
    // Row 0 of a picture 5 wide takes 15 bytes after the 32 of the header. The assertion stops the
    // test before the reads below could index past a shorter file.
    ASSERT_GE(f.size(), 32u + 15u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "TVLS");
    // Version and factor are 16-bit fields, low byte first, at offsets 4 and 6; the fields from
    // offset 8 on are 32 bits wide.
    EXPECT_EQ(f[4] | f[5] << 8, 1);
    EXPECT_EQ(f[6] | f[7] << 8, 3);
    EXPECT_EQ(u32_at(f, 8), 5u);
    EXPECT_EQ(u32_at(f, 12), 4u);
    EXPECT_EQ(u32_at(f, 16), run.bounds.max);
    EXPECT_EQ(u32_at(f, 20), run.bounds.min);
    EXPECT_EQ(u32_at(f, 24), 15u);
    // Header, row 0 and the levels' stated length must add up to the whole file, which leaves no
    // room for padding between the parts or bytes after them.
    EXPECT_EQ(f.size(), 32u + 15u + u32_at(f, 28));
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 32, f.begin() + 47), run.coded.first_row);
    // A bare codestream: JPEG XL's signature 0xFF 0x0A.
    EXPECT_EQ(f[47], 0xFF);
    // Offset 47 is 32 + 15: the levels begin directly behind row 0.
    EXPECT_EQ(f[48], 0x0A);
}

TEST(SchemeFile, WriterRefusesFormsThatCannotBeRead)
{
    // One good run is the base, and each copy below breaks a single rule, so a refusal can be put
    // down to that rule.
    const lab::SchemeRun run = scheme(labtest::random_picture(4, 3, 1), 2);
    auto short_row = run.coded;
    short_row.first_row.pop_back();
    auto high_level = run.coded;
    // 256 is the highest level, so 257 is the first value out of range. A picture of 4 x 3 has 4 x
    // 2 x 3 = 24 levels, so index 5 exists.
    high_level.levels[5] = 257;
    auto zero_weight = run.coded;
    // Factor 1 has the weight (1 + 2) ^ 3 = 0, where ^ is exclusive or; the inverse can't work
    // with it.
    zero_weight.factor = 1;
    for (const auto* form : {&short_row, &high_level, &zero_weight})
        EXPECT_NE(lab::write_scheme_file(*form).error, "");
    // The form is the untouched one here, so the effort, one past the highest allowed, is the only
    // reason left to refuse.
    EXPECT_NE(lab::write_scheme_file(run.coded, {.effort = 10}).error, "");
}

// A codestream of w x rows pixels holding `value` everywhere, as another
// writer might make it: right in size, wrong in content.
std::vector<std::uint8_t> codestream(std::uint32_t w, std::uint32_t rows, std::uint16_t value, int channels = 3)
{
    // The returned pointer owns the encoder and destroys it at the end of the function, together
    // with the frame settings made from it below.
    const auto enc = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    // Fills in the defaults, so it has to come before the assignments; called later it would
    // overwrite them.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = w;
    info.ysize = rows;
    // Nine bits hold 0 to 511. That is enough for every level up to 256 and also leaves room for
    // values such as 300, which a reader has to refuse.
    info.bits_per_sample = 9;
    info.num_color_channels = static_cast<std::uint32_t>(channels);
    // Lossless coding needs the samples kept in their own colour space; otherwise libjxl converts
    // them to XYB and the values wouldn't come back exactly.
    info.uses_original_profile = JXL_TRUE;
    JxlColorEncoding c;
    JxlColorEncodingSetToSRGB(&c, channels == 1 ? JXL_TRUE : JXL_FALSE);
    // The basic info has to be set before the colour encoding, and the grey flag chosen above has
    // to agree with the number of channels given here.
    EXPECT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
    EXPECT_EQ(JxlEncoderSetColorEncoding(enc.get(), &c), JXL_ENC_SUCCESS);
    auto* frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    EXPECT_EQ(JxlEncoderSetFrameLossless(frame, JXL_TRUE), JXL_ENC_SUCCESS);
    // 9-bit samples, given scaled to 16 bits as libjxl takes them.
    const auto sample = static_cast<std::uint16_t>((value * 65535u + 255) / 511);
    // A value of 300 arrives here as (300 x 65535 + 255) / 511 = 38475, which scales back to
    // 300.003 and so rounds to 300 in nine bits.
    const std::vector<std::uint16_t> px(std::size_t{w} * rows * static_cast<std::size_t>(channels), sample);
    const JxlPixelFormat fmt{static_cast<std::uint32_t>(channels), JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    EXPECT_EQ(JxlEncoderAddImageFrame(frame, &fmt, px.data(), px.size() * 2), JXL_ENC_SUCCESS);
    // Tells the encoder that no further frame follows. Without it the output call below wouldn't
    // finish the codestream properly.
    JxlEncoderCloseInput(enc.get());
    // The output is fetched in one call, so it must fit in these 64 KiB. A longer stream would
    // return a request for more output and fail the expectation; a flat picture of a few pixels
    // stays far below that.
    std::vector<std::uint8_t> out(1 << 16);
    std::uint8_t* next = out.data();
    std::size_t avail = out.size();
    EXPECT_EQ(JxlEncoderProcessOutput(enc.get(), &next, &avail), JXL_ENC_SUCCESS);
    // The encoder moves next past what it wrote, so the distance from the start is the stream's
    // real length.
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

TEST(SchemeFile, ReaderNamesWhatIsWrong)
{
    const io::Picture pic = labtest::random_picture(6, 5, 3);
    const auto valid = lab::write_scheme_file(scheme(pic, 2).coded).bytes;
    // Row 0 of a picture 6 wide: 3 x 6 = 18 bytes, so the levels start at offset 50.
    const std::size_t row = 18;
    // Works on a fresh copy each time, so the damages don't add up and each case has one fault.
    auto edit = [&](std::size_t at, std::uint32_t v) {
        auto f = valid;
        put32(f, at, v);
        return f;
    };
    // Swaps in another codestream and corrects the length field at offset 28 to match. The file is
    // then consistent in its lengths, and the reader can object only to what the stream holds.
    auto with_levels = [&](const std::vector<std::uint8_t>& stream) {
        std::vector<std::uint8_t> f = valid;
        f.resize(32 + row + stream.size());
        std::copy(stream.begin(), stream.end(), f.begin() + 32 + row);
        put32(f, 28, static_cast<std::uint32_t>(stream.size()));
        return f;
    };
    auto one_row = edit(12, 1); // h = 1 with levels still there
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(valid.begin(), valid.begin() + n); };
    auto version = valid;
    version[4] = 2;
    auto factor = valid;
    factor[6] = 1; // weight (1 + 2) ^ 3 = 0
    auto magic = valid;
    magic[0] = 'X';
    auto trailing = valid;
    trailing.push_back(0);
    auto garbage = valid;
    // Starts two bytes into the codestream, so the signature stays whole and the refusal has to
    // come from the data behind it.
    for (std::size_t i = 32 + row + 2; i < garbage.size(); ++i)
        garbage[i] ^= 0x5A;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        SchemeFileError error;
    };
    // Several cases sit one step past a limit: 31 bytes of a 32-byte header, 17 where row 0 needs
    // 18. Others aim at overflow: a row length of 0xFFFFFFFF added to 32 wraps to 31 in 32 bits,
    // and 12 x 6 x 0x40000000 is far above 2^32.
    const Case cases[] = {
        {"empty", {}, SchemeFileError::truncated},
        {"header cut", cut(31), SchemeFileError::truncated},
        {"row 0 cut", cut(32 + row - 1), SchemeFileError::truncated},
        {"levels cut", cut(valid.size() - 1), SchemeFileError::truncated},
        {"magic", magic, SchemeFileError::bad_magic},
        {"version 2", version, SchemeFileError::bad_version},
        {"width 0", edit(8, 0), SchemeFileError::bad_size},
        {"height 0", edit(12, 0), SchemeFileError::bad_size},
        {"12wh past 32 bits", edit(12, 0x40000000), SchemeFileError::bad_size},
        {"factor of weight 0", factor, SchemeFileError::bad_factor},
        {"min above max", edit(20, 0xFFFFFFFF), SchemeFileError::bad_bounds},
        {"row length", edit(24, 17), SchemeFileError::bad_row_length},
        {"row length wrapping", edit(24, 0xFFFFFFFF), SchemeFileError::bad_row_length},
        {"no levels with h > 1", edit(28, 0), SchemeFileError::bad_levels_length},
        {"levels with h = 1", one_row, SchemeFileError::bad_levels_length},
        {"levels length past the end", edit(28, 0xFFFFFFFF), SchemeFileError::truncated},
        {"a byte after the end", trailing, SchemeFileError::trailing_bytes},
        {"levels not a codestream", garbage, SchemeFileError::levels_unreadable},
        {"levels of another size", with_levels(codestream(6, 3, 0)), SchemeFileError::levels_mismatch},
        {"levels of one channel", with_levels(codestream(6, 4, 0, 1)), SchemeFileError::levels_mismatch},
        {"a level of 300", with_levels(codestream(6, 4, 300)), SchemeFileError::level_out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lab::CodedForm form;
        // A marker value: a reader that filled in the width before finding the fault would
        // overwrite it. The form must change only when the whole file is accepted.
        form.width = 99; // left as it was
        EXPECT_EQ(lab::read_scheme_file(c.file, form), c.error);
        EXPECT_EQ(form.width, 99u);
        // Each error used in the table must have a text of its own kind, not the fallback for
        // unknown values.
        EXPECT_STRNE(lab::describe(c.error), "unknown error");
    }
    lab::CodedForm form;
    // The third argument limits the picture's pixels. 6 x 5 = 30, so 29 refuses the file and 30,
    // the limit itself, lets it through.
    EXPECT_EQ(lab::read_scheme_file(valid, form, 29), SchemeFileError::too_large);
    EXPECT_EQ(lab::read_scheme_file(valid, form, 30), SchemeFileError::none);
    // The accepting counterpart of the 300 case: a stream from another writer with the right size
    // and the highest allowed level is read.
    EXPECT_EQ(lab::read_scheme_file(with_levels(codestream(6, 4, 256)), form), SchemeFileError::none);
}

TEST(SchemeFile, EveryCutAndFlippedByteIsReadOrRefused)
{
    // Under the sanitizers this is the reader's bounds check: no read past
    // the span, whatever the lengths say.
    const auto valid = lab::write_scheme_file(scheme(labtest::random_picture(9, 7, 5), 4).coded).bytes;
    lab::CodedForm form;
    // Stops one short of the full size, so each tried piece really lacks something and must be
    // refused, the empty one included.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(lab::read_scheme_file(cut, form), SchemeFileError::none) << n;
    }
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < valid.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            auto f = valid;
            // Flips exactly one bit. The four draws for a byte may pick the same bit twice, which
            // costs a repeat but does no harm.
            f[i] = static_cast<std::uint8_t>(f[i] ^ (1u << (rng() % 8)));
            // The limit of 2^20 pixels keeps a flipped high bit in the width or height from making
            // the reader accept a huge picture.
            const auto e = lab::read_scheme_file(f, form, 1 << 20);
            // Being accepted is no failure: a flip inside row 0, for instance, changes a sample
            // but leaves a well-formed file.
            if (e == SchemeFileError::none) {
                std::vector<std::uint8_t> picture; // a file that still reads decodes
                EXPECT_EQ(lab::decode_coded_form(form, picture), tarvelon::Error::none);
            }
        }
}

TEST(SchemeCoderSettings, ParsesEffortAndNamesTheKeyOtherwise)
{
    std::string why;
    const auto s = lab::parse_coder_settings("effort=3", why);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->effort, 3);
    EXPECT_EQ(lab::coder_settings_text(*s), "effort=3");
    // A key given twice isn't an error; the later value replaces the earlier one.
    EXPECT_EQ(lab::parse_coder_settings("effort=1,effort=9", why)->effort, 9);
    for (const char* bad : {"", "effort", "effort=", "effort=0", "effort=10", "effort=3x", "effort=-1",
                            "speed=3", "effort=3,", "Effort=3"}) {
        SCOPED_TRACE(bad);
        // Emptied for each string, since a message left by the previous one would satisfy the
        // searches below.
        why.clear();
        EXPECT_FALSE(lab::parse_coder_settings(bad, why));
        EXPECT_NE(why.find("effort"), std::string::npos) << why;
        // The message has to give the allowed range too; its upper end, 9, stands for that here.
        EXPECT_NE(why.find('9'), std::string::npos) << why;
    }
}

} // namespace

namespace {

// The program's side: --keep keeps the file, which reads back to the kept
// reconstruction; --scheme-coder chooses the effort and refuses what it
// cannot take before anything runs.
TEST(SchemeFileInTheLab, KeptFileDecodesToTheKeptReconstruction)
{
    // The program is run with this directory as its own, so the relative names in its arguments
    // end up here.
    labtest::TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(23, 17, 8)));
    const auto r = labtest::lab({"sweep", "a.bmp", "--factors", "0,3", "--keep", "kept", "--csv", "s.csv",
                                 "--scheme-coder", "effort=2"},
                                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string s = i == 0 ? "0" : "3";
        SCOPED_TRACE("factor " + s);
        const std::string bytes = labtest::slurp(dir / ("kept/a.scheme-s" + s + ".tvl"));
        // The size reported in the table is that of the file really kept, not an estimate.
        EXPECT_EQ(std::to_string(bytes.size()), rows[i].at("bytes"));
        lab::CodedForm form;
        // The reader gets a view of the string's bytes, which therefore has to stay alive during
        // the call.
        ASSERT_EQ(lab::read_scheme_file({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, form),
                  SchemeFileError::none);
        std::vector<std::uint8_t> decoded;
        ASSERT_EQ(lab::decode_coded_form(form, decoded), tarvelon::Error::none);
        io::Picture kept;
        ASSERT_TRUE(io::read_picture((dir / ("kept/a.scheme-s" + s + ".png")).string(), kept));
        // Two separate ways to one picture: the coded file through the inverse, and the image the
        // program stored next to it.
        EXPECT_EQ(decoded, kept.bytes);
    }
}

TEST(SchemeFileInTheLab, SchemeCoderSettingIsCheckedFirst)
{
    labtest::TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(6, 5, 1)));
    const std::vector<std::vector<std::string>> commands = {
        {"run", "a.bmp", "--out", "o.png"},
        {"sweep", "a.bmp", "--factors", "0", "--csv", "o.csv"},
        {"report", "a.bmp", "--factors", "0", "--out", "rep"}};
    for (const auto& command : commands)
        for (const char* bad : {"effort=0", "effort=10", "effort=x", "level=3", ""}) {
            SCOPED_TRACE(command[0] + " " + bad);
            // A copy, so the bad setting isn't appended to the shared command again and again.
            auto args = command;
            args.insert(args.end(), {"--scheme-coder", bad});
            const auto r = labtest::lab(args, dir.path);
            EXPECT_EQ(r.status, 2);
            // One newline means one line of error: the setting is reported without a usage text or
            // a second complaint.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("--scheme-coder: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("effort"), std::string::npos) << r.err;
            // No output of any of the three commands may exist, not even a folder, which shows
            // that the refusal came before any writing.
            EXPECT_FALSE(std::filesystem::exists(dir / "o.png") || std::filesystem::exists(dir / "o.csv") ||
                         std::filesystem::exists(dir / "rep"));
        }
    // A slower effort codes the same levels in fewer bytes (or as few).
    labtest::spit(dir / "b.bmp", labtest::slurp(TARVELON_SAMPLE));
    std::string sizes[2];
    for (int k = 0; k < 2; ++k) {
        const auto r = labtest::lab({"run", "b.bmp", "--factor", "8", "--json", "--scheme-coder",
                                     k == 0 ? "effort=1" : "effort=7"},
                                    dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        // The key with its quotes, colon and space is nine characters long, so this lands on the
        // first digit. The number is then cut at the next comma.
        const std::size_t at = r.out.find("\"bytes\": ") + 9;
        sizes[k] = r.out.substr(at, r.out.find(',', at) - at);
    }
    // Compared as numbers, because as text "9" would count as larger than "10".
    EXPECT_LT(std::stoul(sizes[1]), std::stoul(sizes[0]));
}

} // namespace
