// The command line's codec settings, NAME:QUALITIES[:KEY=VALUE,...], and the
// number lists they share with the factors.
#include "lab/codecs/registry.hpp"
#include "lab/factors.hpp"

#include <gtest/gtest.h>

namespace {

namespace codecs = tarvelon::lab::codecs;
using Given = std::vector<std::pair<std::string, std::string>>;

// Each text is parsed, then checked three ways: the expanded qualities, the keys the user gave,
// and the text that names a row. For jpeg:10,30-40/5,90 the range becomes 30, 35, 40 between the
// two single numbers, and the first row is named jpeg q10.
TEST(CodecSettings, QualitiesAndKeysAsGivenWithTheDefaultsFilledIn)
{
    const struct {
        const char* text;
        // A codec without qualities still has one entry, -1, so qualities[0] exists for it and its
        // row text carries no q number.
        std::vector<int> qualities;
        // Holds only the keys written in the text, so it is empty for plain jpeg even though
        // options() then lists three defaults.
        Given given;
        const char* row; // the first row's setting text
    } cases[] = {
        {"jpeg:10,30-40/5,90", {10, 30, 35, 40, 90}, {}, "jpeg q10"},
        {"jxl:30-90/20:effort=9", {30, 50, 70, 90}, {{"effort", "9"}}, "jxl q30 effort=9"},
        // Keys in the codec's order, whatever the order given.
        {"jpeg:50:optimize=1,subsampling=444", {50}, {{"subsampling", "444"}, {"optimize", "1"}},
         "jpeg q50 subsampling=444 optimize=1"},
        {"avif:20:speed=4,yuv=420", {20}, {{"speed", "4"}, {"yuv", "420"}}, "avif q20 speed=4 yuv=420"},
        {"png", {-1}, {}, "png"},
        {"webpll::level=9", {-1}, {{"level", "9"}}, "webpll level=9"},
        {"png::filter=paeth", {-1}, {{"filter", "paeth"}}, "png filter=paeth"},
        {"jp2:30-45/5", {30, 35, 40, 45}, {}, "jp2 q30"},
        {"jp2:10,20,40:mode=ratio,codeblock=32x128", {10, 20, 40}, {{"mode", "ratio"}, {"codeblock", "32x128"}},
         "jp2 q10 mode=ratio codeblock=32x128"},
        // Lossless HEIC is 4:4:4: the chroma may be left out or given as such.
        {"heic:50:lossless=1", {50}, {{"lossless", "1"}}, "heic q50 lossless=1"},
        {"heic:50:lossless=1,chroma=444", {50}, {{"chroma", "444"}, {"lossless", "1"}}, "heic q50 chroma=444 lossless=1"},
        {"avif:50:codec=svt,yuv=420", {50}, {{"yuv", "420"}, {"codec", "svt"}}, "avif q50 yuv=420 codec=svt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        // A refusal comes back as an empty result with its reason in why. The assertion has to
        // stop the test here, since s is dereferenced below.
        const auto s = codecs::parse_setting(c.text, why);
        ASSERT_TRUE(s) << why;
        EXPECT_EQ(s->qualities, c.qualities);
        EXPECT_EQ(s->given, c.given);
        // The row text is built from the given keys alone: defaults that were filled in do not
        // show, which keeps jpeg q10 short.
        EXPECT_EQ(codecs::setting_text(*s->codec, s->qualities[0], s->options_text()), c.row);
        // Every key in the options, given or the codec tool's default.
        EXPECT_EQ(s->options().size(), s->codec->keys.size());
    }
    // With no keys written, options() must still spell out each default, because two settings can
    // only be compared once their defaults are known.
    std::string why;
    const auto jxl = codecs::parse_setting("jxl:50", why);
    EXPECT_EQ(jxl->options(), (codecs::Options{{"effort", "7"}}));
    const auto jpeg = codecs::parse_setting("jpeg:50", why);
    EXPECT_EQ(jpeg->options(), (codecs::Options{{"optimize", "0"}, {"progressive", "0"}, {"subsampling", "420"}}));
}

// The messages are compared whole, so rewording a refusal, adding a codec or changing a key's
// accepted values means changing the expected text here too.
TEST(CodecSettings, RefusalsNameWhatIsWrongAndWhatIsAccepted)
{
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"JPEG:50", "'JPEG' is not a codec (jpeg, webp, jxl, avif, jp2, heic, png, webpll)"},
        {"jxl:50:effort=10", "'jxl:50:effort=10': jxl effort takes 1 to 9, not '10'"},
        {"jpeg:50:subsampling=411", "'jpeg:50:subsampling=411': jpeg subsampling takes 444, 422, 420, not '411'"},
        {"avif:50:yuv=422", "'avif:50:yuv=422': avif yuv takes 444, 420, not '422'"},
        {"webp:50:quality=3",
         "'webp:50:quality=3': 'quality=3' is not KEY=VALUE with a key of webp (webp's keys: method, sharp_yuv)"},
        {"webp:50:method=4,method=6", "'webp:50:method=4,method=6': webp method is given twice"},
        {"png::filter=best", "'png::filter=best': png filter takes none, sub, up, avg, paeth, all, not 'best'"},
        {"jp2:30:codeblock=8x1024",
         "'jp2:30:codeblock=8x1024': jp2 codeblock takes WxH (powers of two from 4 to 1024; W*H at most 4096), "
         "not '8x1024'"},
        {"jp2:30:codeblock=64x48", "'jp2:30:codeblock=64x48': jp2 codeblock takes WxH (powers of two from 4 to 1024; "
                                   "W*H at most 4096), not '64x48'"},
        {"jp2:30:mode=rate", "'jp2:30:mode=rate': jp2 mode takes psnr, ratio, not 'rate'"},
        // What the library refuses together, before any row.
        {"avif:50:codec=svt", "'avif:50:codec=svt': avif codec=svt codes 4:2:0 only (SVT-AV1 through libavif): "
                              "give yuv=420 with it"},
        {"heic:50:chroma=420,lossless=1", "'heic:50:chroma=420,lossless=1': heic lossless=1 codes 4:4:4 RGB "
                                          "(heif-enc -L -p chroma=444): chroma=420 cannot go with it"},
        {"png:50", "'png:50': png is lossless and takes no qualities: give png or png::level=9"},
        {"jpeg:90-10",
         "'jpeg:90-10' is not jpeg:QUALITIES with qualities from 0 to 100, e.g. jpeg:10,30-40,90 or "
         "jpeg:10-90/20 ('90-10' runs downwards: give numbers from 0 to 100 and ranges LOW-HIGH or "
         "LOW-HIGH/STEP, by commas, e.g. 0,10-90/10,95)"},
    };
    // A fresh why for each case keeps the message of an earlier refusal from passing for this one.
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(codecs::parse_setting(c.text, why)) << c.text;
        EXPECT_EQ(why, c.why);
    }
    // For malformed shapes only some reason is required, not its wording: missing or empty
    // qualities, a trailing colon, a repeated or too large number, a key without a value, an empty
    // list item, a step of zero.
    for (const char* bad : {"jpeg", "jpeg:", "jpeg:50:", "jxl::effort=9", "jpeg:50,50", "jpeg:101", "webp:50:method",
                            "avif:1,,2", "jpeg:10-20/0"}) {
        std::string why;
        EXPECT_FALSE(codecs::parse_setting(bad, why)) << bad;
        EXPECT_NE(why, "") << bad;
    }
}

// Two rows are the same when codec, quality and filled-in options agree, however the settings were
// written. The answer is the repeated row's text, or nullopt when all rows differ.
TEST(CodecSettings, ARowAskedForTwiceIsNamed)
{
    // Takes well-formed settings only: the parse result is dereferenced without a look at why.
    auto parse = [](std::vector<std::string> texts) {
        std::vector<codecs::Setting> out;
        std::string why;
        for (const auto& t : texts)
            out.push_back(*codecs::parse_setting(t, why));
        return codecs::repeated(out);
    };
    // 40-60/10 expands to 40, 50, 60, and its 50 meets the single 50 of the first setting.
    EXPECT_EQ(parse({"jpeg:50", "jpeg:40-60/10"}), "jpeg q50");
    // The default given is the default.
    EXPECT_EQ(parse({"jxl:50", "jxl:50:effort=7"}), "jxl q50 effort=7");
    // The text returned is that of the later setting, so the key shows although the first png was
    // given without it.
    EXPECT_EQ(parse({"png", "png::level=6"}), "png level=6");
    // An equal quality under another codec, or an equal codec with another effort or level, is a
    // row of its own.
    EXPECT_EQ(parse({"jpeg:50", "webp:50", "jxl:50:effort=9", "jxl:50", "png::level=9", "png"}), std::nullopt);
}

// Numbers keep the order they were written in and are not sorted: 99 after 0-100/50 stays behind
// the 100. Both ends of a range belong to it when the step lands on them.
TEST(FactorLists, RangesTakeAStepAndNumbersComeOnce)
{
    using tarvelon::lab::parse_number_list;
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(parse_number_list("10-90/20", 100), (V{10, 30, 50, 70, 90}));
    EXPECT_EQ(parse_number_list("0-100/50,99", 100), (V{0, 50, 100, 99}));
    // A range of one number is valid whatever its step.
    EXPECT_EQ(parse_number_list("5-5/3", 100), V{5});
    std::string why;
    EXPECT_FALSE(parse_number_list("90-10", 100, &why));
    EXPECT_EQ(why, "'90-10' runs downwards: give numbers from 0 to 100 and ranges LOW-HIGH or LOW-HIGH/STEP, "
                   "by commas, e.g. 0,10-90/10,95");
    // Repeats are looked for across the whole list, not just within one item: the range 0-4 covers
    // the 2 given before it.
    EXPECT_FALSE(parse_number_list("2,0-4", 100, &why));
    // Only the first 16 characters are compared, which is the part naming the item and the number
    // it repeats.
    EXPECT_EQ(why.substr(0, 16), "'0-4' repeats 2:");
    // A step must be a number above zero, may follow only a range, and may be given once. The
    // reason is optional, so no pointer is passed for it.
    for (const char* bad : {"1-9/0", "1-9/", "1-9/x", "1/2", "1-9/2/3"})
        EXPECT_FALSE(parse_number_list(bad, 100)) << bad;
}

} // namespace
