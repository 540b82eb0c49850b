/*
 * Reads a study database in two passes: the images first, so that database ids get dense indices,
 * then the answers, which are stored by those indices. Between the two, the tally decides which
 * assignments count, and answers outside a finished, kept one are only counted. Comparisons become
 * the problem's answers, while bias questions feed two counters per observer.
 */
#include "lab/study/scale_input.hpp"

#include "lab/study/tally.hpp"

#include <nlohmann/json.hpp>

namespace tarvelon::lab::study {

namespace {

// The setting less its level: the source and codec the boosted mapping is
// one of ("jpeg q50 subsampling=444" and "jpeg q70 subsampling=444" share
// "jpeg subsampling=444").
std::string family(const std::string& setting)
{
    // Only the word between the first two spaces goes, and the second space stays as the
    // separator. A setting of two words keeps just the first: "scheme s2" gives "scheme".
    const auto first = setting.find(' ');
    if (first == std::string::npos)
        return setting;
    const auto second = setting.find(' ', first + 1);
    return setting.substr(0, first) + (second == std::string::npos ? "" : setting.substr(second));
}

} // namespace

ScaleInput read_scale_input(Db& db, double cutoff, const std::set<std::int64_t>& left_out)
{
    ScaleInput in;
    std::map<std::int64_t, std::uint32_t> index_of_image;
    std::map<std::pair<std::int64_t, std::string>, std::size_t> groups;
    std::map<std::int64_t, std::size_t> source_index;
    auto im = db.prepare(R"sql(
SELECT i.id, i.source_id, s.name, i.role, i.codec, i.setting, i.rate_bpp, i.metrics
FROM image i JOIN source s ON s.id = i.source_id WHERE i.role IN ('source', 'test') ORDER BY i.id)sql");
    while (im.step()) {
        ScaleImage x;
        x.id = im.integer(0);
        const std::int64_t source = im.integer(1);
        x.picture = im.text(2);
        const bool is_source = im.text(3) == "source";
        x.codec = im.text(4);
        x.setting = im.text(5);
        if (!im.is_null(6))
            x.rate_bpp = im.real(6);
        // With false as its last argument, parse returns a discarded value on bad JSON instead of
        // throwing; is_object then fails and the image is kept without numbers.
        const auto numbers = nlohmann::json::parse(im.text(7), nullptr, false);
        if (numbers.is_object())
            for (const auto& [k, v] : numbers.items())
                if (v.is_number())
                    x.numbers[k] = v.get<double>();
        // size() is evaluated before the insertion, so a new key gets the next free index and a
        // known key keeps its own.
        const std::size_t s = source_index.try_emplace(source, source_index.size()).first->second;
        const std::size_t g = groups.try_emplace({source, family(x.setting)}, groups.size()).first->second;
        index_of_image[x.id] = static_cast<std::uint32_t>(in.images.size());
        in.problem.images.push_back({s, is_source, is_source ? 0 : g});
        in.images.push_back(std::move(x));
    }
    in.problem.groups = groups.size();

    std::set<std::int64_t> kept;
    for (const BatchScore& b : tally(db, cutoff).per_batch) {
        if (!b.finished)
            continue;
        if (b.kept)
            kept.insert(b.assignment);
        ++(b.kept ? in.batches_kept : in.batches_rejected);
    }
    std::map<std::int64_t, std::uint32_t> observer_index;
    auto a = db.prepare(R"sql(
SELECT a.assignment_id, x.participant_id, q.left_id, q.right_id, q.view, a.choice
FROM answer a JOIN question q ON q.id = a.question_id JOIN assignment x ON x.id = a.assignment_id
WHERE q.kind IN ('same_codec', 'cross_codec', 'bias') ORDER BY a.id)sql");
    while (a.step()) {
        const std::int64_t participant = a.integer(1);
        // Tested before the count below, so answers of left-out participants do not show in
        // answers_left_out, and these participants get no observer index.
        if (left_out.contains(participant))
            continue;
        if (!kept.contains(a.integer(0))) {
            ++in.answers_left_out;
            continue;
        }
        const std::string choice = a.text(5);
        const std::uint32_t o = observer_index.try_emplace(participant, observer_index.size()).first->second;
        // Equal only when the participant was added just now, which keeps the three per-observer
        // vectors the same length.
        if (o == in.observers.size()) {
            in.observers.push_back(participant);
            in.bias_sided.push_back(0);
            in.bias_left.push_back(0);
        }
        if (a.integer(2) == a.integer(3)) {
            // A bias question: the same image on both sides.
            if (choice != "not_sure") {
                ++in.bias_sided[o];
                in.bias_left[o] += choice == "left";
            }
            continue;
        }
        const auto l = index_of_image.find(a.integer(2));
        const auto r = index_of_image.find(a.integer(3));
        // The observer is registered by now, so one can exist without any answer in the problem.
        if (l == index_of_image.end() || r == index_of_image.end())
            continue;
        // 1 stands for left and 0 for right; any other choice, such as not_sure, counts as half.
        in.problem.answers.push_back({l->second, r->second, a.text(4) == "boosted",
                                      choice == "left" ? 1.0f : choice == "right" ? 0.0f : 0.5f, o});
    }
    return in;
}

} // namespace tarvelon::lab::study
