// A subjective study's values in a report (report --study): the command
// computes the study's scales and hands them here as data, each scaled test
// image named by the row it was made from, and the page finds that row
// among its own.
#pragma once

#include "lab/results/jnd_columns.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

struct StudyValue {
    std::string picture;
    std::string codec;   // "scheme" for the scheme's
    int level = 0;       // a codec's quality, the scheme's factor
    std::string options; // a codec's keys as the row has them
    RowJnd value;
};

struct StudyValues {
    std::string file; // as given, for the lines said
    std::vector<StudyValue> values;
};

// Each row's value: a first generation's row that ran, of the same picture,
// codec, level and options as a study's image. The images that match no row
// are said in one line.
[[nodiscard]] RowJnds match_study(const std::vector<PairReport>& rows, const StudyValues& study,
                                  const std::function<void(const std::string&)>& say);

} // namespace tarvelon::lab::page
