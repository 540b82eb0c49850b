// The question plan: which pairs are asked, and that every batch carries its
// catch questions.
#include "lab/study/plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace st = tarvelon::lab::study;

namespace {

// Two sources: jpeg at three rates and webp at two, one of them near no jpeg.
std::vector<st::PlanSource> sources()
{
    std::vector<st::PlanSource> out;
    for (std::int64_t s = 0; s < 2; ++s) {
        const std::int64_t b = 100 * (s + 1);
        // Ids tell the role: for source 1 the source image is 100, its trap 101, jpeg 110 to 112
        // and webp 120 and 121, rates rising with the id. Source 2 has the same from 200, so a
        // pair mixing the sources would stand out.
        out.push_back({s + 1, b, b + 1,
                       {{b + 10, "jpeg", 1.0}, {b + 11, "jpeg", 2.0}, {b + 12, "jpeg", 4.0},
                        {b + 20, "webp", 1.1}, {b + 21, "webp", 9.0}}});
    }
    return out;
}

// The plan draws the sides, so the smaller id goes first here and a pair compares equal whichever
// side it fell on. The set hides a pair asked twice; the comparison count in the first test
// catches that.
std::set<std::pair<std::int64_t, std::int64_t>> pairs(const st::Plan& p, st::Kind kind, st::View view)
{
    std::set<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& q : p.questions)
        if (q.kind == kind && q.view == view)
            out.insert({std::min(q.left, q.right), std::max(q.left, q.right)});
    return out;
}

} // namespace

TEST(StudyPlan, NeighbouringLevelsAndNearRatesInEachView)
{
    st::PlanOptions o;
    o.batch_size = 6, o.bias_per_batch = 1, o.traps_per_batch = 1;
    const st::Plan plan = st::make_plan(sources(), o);
    for (const st::View view : {st::View::plain, st::View::boosted}) {
        // Neighbours by rate within a curve, never across a level, and each
        // curve's best against its source (100, 200).
        EXPECT_EQ(pairs(plan, st::Kind::same_codec, view),
                  (std::set<std::pair<std::int64_t, std::int64_t>>{{100, 112},
                                                                    {100, 121},
                                                                    {110, 111},
                                                                    {111, 112},
                                                                    {120, 121},
                                                                    {200, 212},
                                                                    {200, 221},
                                                                    {210, 211},
                                                                    {211, 212},
                                                                    {220, 221}}));
        // jpeg 1.0 and webp 1.1 are near; webp 9.0 is near nothing.
        EXPECT_EQ(pairs(plan, st::Kind::cross_codec, view),
                  (std::set<std::pair<std::int64_t, std::int64_t>>{{110, 120}, {210, 220}}));
    }
    // Each comparison asked once a view.
    std::size_t comparisons = 0;
    for (const auto& q : plan.questions)
        comparisons += q.kind == st::Kind::same_codec || q.kind == st::Kind::cross_codec;
    // Per source, jpeg gives 2 neighbour pairs and webp 1, the two best rates against the source
    // add 2, and the near jpeg and webp pair 1: 6 in all. Two sources make 12 in a view, and two
    // views 24.
    EXPECT_EQ(comparisons, 2u * 12u);
}

TEST(StudyPlan, EveryBatchHasItsBiasAndTrapQuestionsAndOneView)
{
    st::PlanOptions o;
    o.batch_size = 7, o.bias_per_batch = 2, o.traps_per_batch = 2;
    const auto src = sources();
    const st::Plan plan = st::make_plan(src, o);
    // The pointers refer into src, which is why the sources are held in a variable that outlives
    // the map's use.
    std::map<std::int64_t, const st::PlanSource*> by_id;
    for (const auto& s : src)
        by_id[s.id] = &s;
    // A multiset keeps repeats: its size shows whether a question is missing or extra, and the set
    // built from it whether one was dealt twice.
    std::multiset<std::size_t> dealt;
    for (const auto& b : plan.batches) {
        // An upper bound, as the comparisons of a view need not fill its last batch. With 2 bias
        // and 2 trap questions, 3 places of the 7 are left for them.
        EXPECT_LE(b.questions.size(), 7u);
        int bias = 0, traps = 0;
        for (const std::size_t i : b.questions) {
            dealt.insert(i);
            const auto& q = plan.questions[i];
            EXPECT_EQ(q.view, b.view);
            if (q.kind == st::Kind::bias) {
                ++bias;
                EXPECT_EQ(q.left, q.right);
            } else if (q.kind == st::Kind::trap) {
                ++traps;
                const auto& s = *by_id.at(q.source);
                EXPECT_EQ((std::set<std::int64_t>{q.left, q.right}), (std::set<std::int64_t>{s.source_image, s.trap_image}));
            }
        }
        EXPECT_EQ(bias, 2);
        EXPECT_EQ(traps, 2);
    }
    // Every question is in exactly one batch.
    EXPECT_EQ(dealt.size(), plan.questions.size());
    EXPECT_EQ(std::set<std::size_t>(dealt.begin(), dealt.end()).size(), plan.questions.size());
    // The sides are drawn: not all left images are the lower rate.
    std::set<bool> lower_left;
    // Within a curve the ids rise with the rate, so comparing ids shows the side; both truth
    // values must turn up.
    for (const auto& q : plan.questions)
        if (q.kind == st::Kind::same_codec)
            lower_left.insert(q.left < q.right);
    EXPECT_EQ(lower_left.size(), 2u);
}

TEST(StudyPlan, SameOptionsSamePlanAndNoRoomRefused)
{
    st::PlanOptions o;
    const auto a = st::make_plan(sources(), o), b = st::make_plan(sources(), o);
    ASSERT_EQ(a.questions.size(), b.questions.size());
    for (std::size_t i = 0; i < a.questions.size(); ++i)
        EXPECT_EQ(a.questions[i].left, b.questions[i].left);
    // 2 bias and 2 trap questions take all 4 places, so no comparison could be dealt.
    o.batch_size = 4, o.bias_per_batch = 2, o.traps_per_batch = 2;
    EXPECT_THROW((void)st::make_plan(sources(), o), std::invalid_argument);
}
