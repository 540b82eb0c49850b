// report --study's values on the report's rows: which row a study's image is,
// and the rows' files with the JND columns (the same bytes without a study).
// The page itself is tested in a browser (tests/browser/jnd.test.mjs).
#include "lab/codecs/jpeg.hpp"
#include "lab/page/study_values.hpp"
#include "lab/results/jnd_columns.hpp"
#include "lab/results/results.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace lab = tarvelon::lab;
using lab::PairReport;

PairReport row(const char* picture, int quality, const char* options = "", std::uint32_t generation = 1)
{
    PairReport r;
    r.picture = picture;
    r.width = r.height = 16;
    r.codec = &lab::codecs::jpeg;
    r.quality = quality;
    r.options = options;
    r.generation = generation;
    r.rate = 1;
    r.full.mse = 4;
    return r;
}

TEST(StudyValues, EachImageIsTheFirstGenerationRowOfItsPictureCodecLevelAndOptions)
{
    PairReport failed = row("a.png", 70);
    failed.error = "cannot code";
    PairReport scheme = row("a.png", 0);
    scheme.codec = nullptr;
    scheme.factor = 2;
    const std::vector<PairReport> rows{
        row("a.png", 50),                    // 0: its image
        row("b.png", 50),                    // 1: another picture's
        row("a.png", 50, "subsampling=444"), // 2: other options
        row("a.png", 50, "", 2),             // 3: a later generation, another picture
        failed,                              // 4: no picture to be
        scheme,                              // 5: by its factor
        row("a.png", 2),                     // 6: a quality of 2 is no factor of 2
    };
    const lab::page::StudyValues study{"st.db",
                                       {{"a.png", "jpeg", 50, "", {0.5, 0.25, 0.75}},
                                        {"a.png", "jpeg", 50, "subsampling=444", {0.4, std::nullopt, std::nullopt}},
                                        {"a.png", "jpeg", 70, "", {0.3, 0.1, 0.5}},
                                        {"a.png", "scheme", 2, "", {3.0, 2.5, 3.5}},
                                        {"c.png", "jpeg", 50, "", {1.0, 0.5, 1.5}}}};
    std::vector<std::string> said;
    const lab::RowJnds got = lab::page::match_study(rows, study, [&](const std::string& s) { said.push_back(s); });
    ASSERT_EQ(got.size(), rows.size());
    const std::optional<double> want[] = {0.5, std::nullopt, 0.4, std::nullopt, std::nullopt, 3.0, std::nullopt};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(got[i].has_value(), want[i].has_value()) << i;
        if (got[i] && want[i]) {
            EXPECT_EQ(got[i]->jnd, *want[i]) << i;
        }
    }
    EXPECT_EQ(got[0]->low, 0.25);
    EXPECT_FALSE(got[2]->low);
    // The failed row's and c.png's images: one line for both.
    EXPECT_EQ(said, std::vector<std::string>{"st.db: 2 of its 5 scaled images are no row of this report (another "
                                             "picture, codec, level or options): their JND is not shown"});
}

TEST(StudyValues, TheRowsFilesGainTheColumnsAfterTheirOwn)
{
    const std::vector<PairReport> rows{row("a.png", 50), row("b.png", 60)};
    // No study: the results' own forms, byte for byte.
    EXPECT_EQ(lab::csv_of(rows, {}), lab::csv_header() + lab::csv_row(rows[0]) + lab::csv_row(rows[1]));
    EXPECT_EQ(lab::json_of(rows, {}), lab::json_array(rows));

    const lab::RowJnds jnd{lab::RowJnd{1.25, 0.5, 2.126}, std::nullopt};
    const auto back = labtest::read_csv(lab::csv_of(rows, jnd));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].at("jnd"), "1.250000");
    EXPECT_EQ(back[0].at("jnd_low"), "0.500000");
    EXPECT_EQ(back[0].at("jnd_high"), "2.126000");
    EXPECT_EQ(back[1].at("jnd"), "");
    EXPECT_EQ(back[0].at("quality"), "50"); // the rest as they were
    const std::string csv = lab::csv_of(rows, jnd);
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
              lab::csv_header().substr(0, lab::csv_header().size() - 1) + ",jnd,jnd_low,jnd_high\n");

    const std::string j = lab::json_of(rows, jnd);
    EXPECT_NE(j.find("\"jnd\": 1.25,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"jnd\": null,"), std::string::npos) << j;
    const auto shown = lab::shown_of(rows, jnd);
    EXPECT_EQ(shown[0].back(), "2.13"); // as the table shows it, two decimals
    EXPECT_EQ(shown[1].back(), "");
    EXPECT_EQ(shown[0].size(), lab::shown_fields(rows[0]).size() + 3);
}

} // namespace
