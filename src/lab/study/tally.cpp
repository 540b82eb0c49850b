/*
 * Scores the batches of a study file on their trap and bias questions and reports the result as a
 * status or as CSV. One scoring pass over the database serves both tally and export_csv, so the
 * same cutoff gives the same verdicts in each. tally adds counts over the whole study to those
 * scores, and the two status writers only format the struct it returns, without touching the
 * database. Scores are computed afresh on each call and nothing is written back.
 */
#include "lab/study/tally.hpp"

#include "lab/results/columns.hpp"
#include "lab/results/results.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tarvelon::lab::study {

namespace {

using results_columns::fixed;

// Gives each assignment an entry, keyed by its id, even when it has no answers yet. An unfinished
// one gets a score from its answers so far but is not kept, whatever that score is.
std::map<std::int64_t, BatchScore> scores(Db& db, double cutoff)
{
    std::map<std::int64_t, BatchScore> out;
    auto a = db.prepare("SELECT id, batch_id, participant_id, finished IS NOT NULL FROM assignment ORDER BY id");
    // The three ones are the trap mean, the bias mean and the score, which stand for an assignment
    // without catch questions answered.
    while (a.step())
        out[a.integer(0)] = {a.integer(0), a.integer(1), a.integer(2), a.integer(3) != 0, 1, 1, 1, false};
    struct Sum {
        double trap = 0, bias = 0;
        int traps = 0, biases = 0;
    };
    std::map<std::int64_t, Sum> sums;
    auto s = db.prepare(R"sql(
SELECT a.assignment_id, q.kind, a.choice, l.role FROM answer a
JOIN question q ON q.id = a.question_id JOIN image l ON l.id = q.left_id
WHERE q.kind IN ('trap', 'bias'))sql");
    while (s.step()) {
        Sum& x = sums[s.integer(0)];
        const std::string choice = s.text(2);
        if (s.text(1) == "trap") {
            // The query joins the left image only: if that is not the trap, the distorted side is
            // taken to be the right. An answer of not_sure matches neither side and scores 0.
            const bool distorted_left = s.text(3) == "trap";
            x.trap += choice == (distorted_left ? "left" : "right") ? 1 : 0;
            ++x.traps;
        } else {
            x.bias += choice == "not_sure" ? 1 : 0.5;
            ++x.biases;
        }
    }
    for (auto& [id, b] : out) {
        // An assignment without catch answers gets an empty Sum here, so the divisions below are
        // skipped and its ones stay.
        const Sum& x = sums[id];
        if (x.traps)
            b.trap = x.trap / x.traps;
        if (x.biases)
            b.bias = x.bias / x.biases;
        // The mean runs over the answers, not over the two means: two traps answered rightly and
        // one bias question answered with a side give (2 + 0.5) / 3 = 0.83, where the mean of the
        // means would be 0.75.
        b.score = x.traps + x.biases ? (x.trap + x.bias) / (x.traps + x.biases) : 1;
        b.kept = b.finished && b.score >= cutoff;
    }
    return out;
}

} // namespace

Status tally(Db& db, double cutoff)
{
    Status st;
    st.cutoff = cutoff;
    // Runs a query for a single number; 0 when it has no row, as when the setting is not in the
    // table.
    auto one = [&](const char* sql) {
        auto s = db.prepare(sql);
        return s.step() ? s.integer(0) : 0;
    };
    st.questions = one("SELECT count(*) FROM question");
    st.batches = one("SELECT count(*) FROM batch");
    st.answers_wanted = one("SELECT CAST(value AS INTEGER) FROM setting WHERE key = 'answers_per_question'");
    st.observers = one("SELECT count(*) FROM participant");
    st.observers_answering = one("SELECT count(DISTINCT x.participant_id) FROM answer a JOIN assignment x ON x.id = a.assignment_id");
    st.answers = one("SELECT count(*) FROM answer");

    const auto batches = scores(db, cutoff);
    for (const auto& [_, b] : batches) {
        st.per_batch.push_back(b);
        if (!b.finished) {
            ++st.under_way;
            continue;
        }
        ++st.finished;
        // Finished batches fall into exactly one of three counts. With a cutoff of 0.7, a trap
        // mean of 0.5 in a rejected batch is put down to the traps. One right trap and three sided
        // bias answers score (1 + 1.5) / 4 = 0.625; the trap mean of 1 passes, so the bias
        // questions are the cause.
        if (b.kept)
            ++st.kept;
        else if (b.trap < cutoff)
            ++st.rejected_by_trap;
        else
            ++st.rejected_by_bias;
    }
    // A lean towards one side shows as a share away from 0.5: 6 left among 8 sided answers give
    // 0.75. The kept pair counts the same answers, but only from kept batches, to show what
    // screening leaves of the lean.
    std::int64_t left_all = 0, sided_all = 0, left_kept = 0, sided_kept = 0;
    auto bias = db.prepare(R"sql(
SELECT a.assignment_id, a.choice FROM answer a JOIN question q ON q.id = a.question_id
WHERE q.kind = 'bias' AND a.choice != 'not_sure')sql");
    while (bias.step()) {
        const bool left = bias.text(1) == "left";
        // The bool adds 1 for left and 0 for right, while the second counter goes up for both.
        left_all += left, ++sided_all;
        const auto it = batches.find(bias.integer(0));
        if (it != batches.end() && it->second.kept)
            left_kept += left, ++sided_kept;
    }
    // Without sided answers the share keeps its -1, which the status writers show as none or null.
    if (sided_all)
        st.bias_left_all = static_cast<double>(left_all) / static_cast<double>(sided_all);
    if (sided_kept)
        st.bias_left_kept = static_cast<double>(left_kept) / static_cast<double>(sided_kept);

    // Counts the answers of rejected and unfinished batches too, so these columns add up to the
    // answers total. Subqueries rather than a join keep a question without answers in the list,
    // with zeros.
    auto q = db.prepare(R"sql(
SELECT q.id, q.kind, q.view,
  (SELECT count(*) FROM answer a WHERE a.question_id = q.id AND a.choice = 'left'),
  (SELECT count(*) FROM answer a WHERE a.question_id = q.id AND a.choice = 'right'),
  (SELECT count(*) FROM answer a WHERE a.question_id = q.id AND a.choice = 'not_sure')
FROM question q ORDER BY q.id)sql");
    while (q.step())
        st.per_question.push_back({q.integer(0), q.text(1), q.text(2), q.integer(3), q.integer(4), q.integer(5)});
    return st;
}

std::string status_text(const Status& s)
{
    auto share = [](double v) { return v < 0 ? std::string("none") : fixed(v, 3); };
    std::string out;
    out += "questions       " + std::to_string(s.questions) + "\n";
    out += "batches         " + std::to_string(s.batches) + " (each for " + std::to_string(s.answers_wanted) + " observers)\n";
    out += "observers       " + std::to_string(s.observers) + " (" + std::to_string(s.observers_answering) + " answering)\n";
    out += "answers         " + std::to_string(s.answers) + "\n";
    out += "batches done    " + std::to_string(s.finished) + " (" + std::to_string(s.under_way) + " under way)\n";
    out += "kept            " + std::to_string(s.kept) + " (score at least " + fixed(s.cutoff, 2) + ")\n";
    out += "rejected        " + std::to_string(s.rejected_by_trap + s.rejected_by_bias) + " (by the traps " +
           std::to_string(s.rejected_by_trap) + ", by the bias questions " + std::to_string(s.rejected_by_bias) + ")\n";
    out += "bias left share " + share(s.bias_left_all) + " (kept batches " + share(s.bias_left_kept) + ")\n";
    out += "question  kind         view     left  right  not_sure\n";
    for (const auto& q : s.per_question) {
        char line[160];
        std::snprintf(line, sizeof line, "%-9lld %-12s %-8s %5lld  %5lld  %8lld\n", static_cast<long long>(q.id),
                      q.kind.c_str(), q.view.c_str(), static_cast<long long>(q.left), static_cast<long long>(q.right),
                      static_cast<long long>(q.not_sure));
        out += line;
    }
    return out;
}

// The ordered JSON type writes the keys in the order they are set here, so moving a line changes
// the output.
std::string status_json(const Status& s)
{
    using nlohmann::ordered_json;
    // Negative marks a share that does not exist; null keeps a reader from taking -1 for a
    // measured value.
    auto share = [](double v) { return v < 0 ? ordered_json(nullptr) : ordered_json(v); };
    ordered_json j;
    j["questions"] = s.questions;
    j["batches"] = s.batches;
    j["answers_per_question"] = s.answers_wanted;
    j["observers"] = s.observers;
    j["observers_answering"] = s.observers_answering;
    j["answers"] = s.answers;
    j["batches_finished"] = s.finished;
    j["batches_under_way"] = s.under_way;
    j["cutoff"] = s.cutoff;
    j["kept"] = s.kept;
    j["rejected_by_trap"] = s.rejected_by_trap;
    j["rejected_by_bias"] = s.rejected_by_bias;
    j["bias_left_share"] = share(s.bias_left_all);
    j["bias_left_share_kept"] = share(s.bias_left_kept);
    ordered_json qs = ordered_json::array();
    for (const auto& q : s.per_question)
        qs.push_back({{"id", q.id}, {"kind", q.kind}, {"view", q.view}, {"left", q.left}, {"right", q.right},
                      {"not_sure", q.not_sure}});
    j["per_question"] = qs;
    ordered_json bs = ordered_json::array();
    for (const auto& b : s.per_batch)
        bs.push_back({{"assignment", b.assignment}, {"batch", b.batch}, {"participant", b.participant},
                      {"finished", b.finished}, {"trap", b.trap}, {"bias", b.bias}, {"score", b.score}, {"kept", b.kept}});
    j["per_batch"] = bs;
    return j.dump() + "\n";
}

std::string export_csv(Db& db, double cutoff)
{
    const auto batches = scores(db, cutoff);
    std::string out = "answer,request_id,participant,assignment,batch,position,question,kind,view,source,"
                      "left_image,left_setting,right_image,right_setting,choice,ms,screen_width,screen_height,"
                      "pixel_ratio,at,batch_score,kept\n";
    auto s = db.prepare(R"sql(
SELECT a.id, a.request_id, x.participant_id, a.assignment_id, x.batch_id, a.position, q.id, q.kind, q.view, src.name,
       l.id, l.setting, r.id, r.setting, a.choice, a.ms, a.screen_width, a.screen_height, a.pixel_ratio, a.at
FROM answer a JOIN assignment x ON x.id = a.assignment_id JOIN question q ON q.id = a.question_id
JOIN source src ON src.id = q.source_id JOIN image l ON l.id = q.left_id JOIN image r ON r.id = q.right_id
ORDER BY a.id)sql");
    while (s.step()) {
        std::string line;
        // The 20 columns of the query must stay in the order of the header, which adds batch_score
        // and kept at the end. Column 18 is pixel_ratio, written with fixed decimals; the others
        // go through csv_field as text.
        for (int c = 0; c < 20; ++c) {
            if (c)
                line += ',';
            line += c == 18 ? fixed(s.real(c), 4) : csv_field(s.text(c));
        }
        const auto it = batches.find(s.integer(3));
        // An answer from a batch under way leaves the last two cells empty, so it can be told from
        // a rejected one, which has a score and 0.
        const bool finished = it != batches.end() && it->second.finished;
        line += ',' + (finished ? fixed(it->second.score, 4) : std::string()) + ',' +
                (finished ? (it->second.kept ? "1" : "0") : std::string());
        out += line + "\n";
    }
    return out;
}

} // namespace tarvelon::lab::study
