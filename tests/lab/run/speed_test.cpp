// A row's encode and decode times: the medians of its repeats, around the
// library calls alone, in every form of the rows, and marked as the columns
// that differ from one run to the next.
#include "lab/codecs/registry.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/timing.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace io = tarvelon::imageio;
namespace codecs = tarvelon::lab::codecs;
using labtest::TempDir;

TEST(Speed, TheMedianOfTheRuns)
{
    using tarvelon::lab::median;
    EXPECT_EQ(median({}), 0);
    EXPECT_EQ(median({3}), 3);
    EXPECT_EQ(median({5, 1, 3}), 3);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(tarvelon::lab::megapixels_per_second(2000, 1000, 500), 4);
    EXPECT_EQ(tarvelon::lab::megapixels_per_second(2000, 1000, 0), 0);
}

// A codec whose encodes take, in turn, no time, 10 ms, and at least seven
// times what the second took, each as it measured itself; it counts its
// calls. The times are relative to one another, so they keep their order
// and their spacing however slow the machine or loaded.
std::atomic<int> encodes{0}, decodes{0};
std::vector<double> own_ms; // each encode's time, as it measured it
codecs::Encoded slow_encode(const codecs::RgbImage& image, int, const codecs::Options&)
{
    const int n = encodes++;
    const auto start = std::chrono::steady_clock::now();
    const auto took = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    if (n % 3 == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (n % 3 == 2)
        while (took() < 7 * own_ms.back())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    own_ms.push_back(took());
    return {image.rgb, {}};
}
codecs::Decoded plain_decode(std::span<const std::uint8_t> bytes)
{
    ++decodes;
    return {{4, 3, {bytes.begin(), bytes.end()}}, {}};
}
const codecs::Codec slow{"slow", "raw", true, slow_encode, plain_decode, {}};

TEST(Speed, ACodecRowTakesTheMedianOfItsRepeats)
{
    const io::Picture pic = labtest::random_picture(4, 3, 1);
    const auto row = tarvelon::lab::evaluate_codec("p", pic, {&slow, {50}, {}}, 50, {.repeat = 3});
    ASSERT_EQ(row.error, "");
    EXPECT_EQ(encodes, 3);
    EXPECT_EQ(decodes, 3);
    ASSERT_EQ(own_ms.size(), 3u);
    // The middle call's time (each as the lab measured it is a little longer
    // than the codec's own): not the first or the least, nor the last, the
    // most or the mean, which are at least a third of the last.
    EXPECT_GE(row.speed.encode_ms, own_ms[1]);
    EXPECT_LT(row.speed.encode_ms, own_ms[2] / 3);
    EXPECT_GT(row.speed.decode_ms, 0);
}

TEST(Speed, TimingColumnsAreTheMarkedOnes)
{
    EXPECT_EQ(tarvelon::lab::timing_columns(), labtest::timing_columns);
}

double number(const std::string& s)
{
    return std::stod(s);
}

TEST(Speed, EveryRowIsTimedAndRepeatChangesNothingElse)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::slurp(TARVELON_SAMPLE));
    const std::vector<std::string> sweep{"sweep", "a.bmp", "--factors", "0,1,2", "--codec", "jpeg:50",
                                         "--codec", "webp:50"};
    auto args = sweep;
    args.insert(args.end(), {"--csv", "one.csv", "--json", "one.json"});
    const auto one = labtest::lab(args, dir.path);
    ASSERT_EQ(one.status, 1) << one.err; // factor 1 fails
    args = sweep;
    args.insert(args.end(), {"--csv", "three.csv", "--repeat", "3"});
    ASSERT_EQ(labtest::lab(args, dir.path).status, 1);

    for (const char* h : {"enc-ms", "dec-ms", "enc-MP/s", "dec-MP/s"})
        EXPECT_NE(one.out.find(h), std::string::npos) << h;
    const std::string csv = labtest::slurp(dir / "one.csv");
    EXPECT_EQ(labtest::without_timings(csv), labtest::without_timings(labtest::slurp(dir / "three.csv")));
    const auto rows = labtest::read_csv(csv);
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.at("codec") + " " + r.at("factor") + r.at("quality"));
        if (!r.at("error").empty()) {
            for (const auto& c : labtest::timing_columns)
                EXPECT_EQ(r.at(c), "") << c;
            continue;
        }
        const double pixels = 451.0 * 300;
        for (const auto& [ms, mpx] : {std::pair{"encode_ms", "encode_mpx_s"}, {"decode_ms", "decode_mpx_s"}}) {
            ASSERT_GT(number(r.at(ms)), 0) << ms;
            EXPECT_NEAR(number(r.at(mpx)), pixels / 1e3 / number(r.at(ms)), // MP/s from ms
                        number(r.at(mpx)) * 1e-2 + 1e-3)
                << mpx;
        }
    }
    // The JSON's timings are the CSV's, in full.
    const std::string json = labtest::slurp(dir / "one.json");
    const auto at = json.find("\"encode_ms\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(number(json.substr(at + 13)), number(rows[0].at("encode_ms")), 5e-4);

    const auto run = labtest::lab({"run", "a.bmp", "--repeat", "2"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nencode          "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" MP/s)\ndecode          "), std::string::npos) << run.out;
}

TEST(Speed, RepeatMustBeAPositiveCount)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(8, 8, 2)));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"run", "a.bmp", "--repeat", "0"},
             {"sweep", "a.bmp", "--factors", "0", "--repeat", "0"},
             {"report", "a.bmp", "--factors", "0", "--out", "r", "--repeat", "x"}}) {
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("--repeat"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "r"));
}

} // namespace
