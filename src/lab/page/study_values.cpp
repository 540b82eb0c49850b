/*
 * Joins a study's scaled images to report rows by indexing the study under picture, codec, level
 * and options and looking each eligible row up in that index.
 */
#include "lab/page/study_values.hpp"

#include <map>
#include <tuple>

namespace tarvelon::lab::page {

RowJnds match_study(const std::vector<PairReport>& rows, const StudyValues& study,
                    const std::function<void(const std::string&)>& say)
{
    using Key = std::tuple<std::string, std::string, int, std::string>;
    std::map<Key, std::size_t> index;
    for (std::size_t i = 0; i < study.values.size(); ++i) {
        const StudyValue& v = study.values[i];
        // emplace keeps the first of two images with one key; the second is never marked used and
        // so counts as unmatched.
        index.emplace(Key{v.picture, v.codec, v.level, v.options}, i);
    }
    RowJnds out(rows.size());
    std::vector<bool> used(study.values.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PairReport& r = rows[i];
        if (r.generation != 1 || !r.error.empty())
            continue;
        // The scheme's factor serves as the level, with empty options: picture "a" at factor 2 is
        // looked up as ("a", "scheme", 2, "").
        const Key k = r.codec ? Key{r.picture, r.codec->name, r.quality, r.options}
                              : Key{r.picture, "scheme", int{r.factor}, ""};
        if (const auto at = index.find(k); at != index.end()) {
            out[i] = study.values[at->second].value;
            used[at->second] = true;
        }
    }
    std::size_t unmatched = 0;
    for (const bool u : used)
        unmatched += !u;
    if (unmatched > 0)
        say(study.file + ": " + std::to_string(unmatched) + " of its " + std::to_string(study.values.size()) +
            " scaled images are no row of this report (another picture, codec, level or options): their JND is "
            "not shown");
    return out;
}

} // namespace tarvelon::lab::page
