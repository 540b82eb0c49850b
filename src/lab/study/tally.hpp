// study status and export: what a study file holds so far. Each finished
// batch is scored on its catch questions (docs/study.md, "Screening"): a trap
// answered with the distorted side scores 1 (else 0), a bias question
// answered "not sure" 1 and a side 0.5; the batch's score is their mean, and
// it is kept when the score reaches the cut-off.
#pragma once

#include "lab/study/db.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvelon::lab::study {

struct QuestionCount {
    std::int64_t id = 0;
    std::string kind, view;
    std::int64_t left = 0, right = 0, not_sure = 0;
};

struct BatchScore {
    std::int64_t assignment = 0, batch = 0, participant = 0;
    bool finished = false;
    double trap = 0, bias = 0, score = 0; // each a mean; 1 when the batch has none of that kind
    bool kept = false;
};

struct Status {
    std::int64_t questions = 0, batches = 0, answers_wanted = 0;
    std::int64_t observers = 0, observers_answering = 0, answers = 0;
    std::int64_t finished = 0, under_way = 0, kept = 0, rejected_by_trap = 0, rejected_by_bias = 0;
    // The share of "left" among the bias questions' sided answers (-1: none).
    double bias_left_all = -1, bias_left_kept = -1;
    double cutoff = 0.7;
    std::vector<QuestionCount> per_question;
    std::vector<BatchScore> per_batch;
};

[[nodiscard]] Status tally(Db& db, double cutoff);
[[nodiscard]] std::string status_text(const Status& s);
[[nodiscard]] std::string status_json(const Status& s);

// The raw answers, one a line, the columns of export_columns (docs/study.md).
[[nodiscard]] std::string export_csv(Db& db, double cutoff);

} // namespace tarvelon::lab::study
