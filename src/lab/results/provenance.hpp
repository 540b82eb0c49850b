// Where a set of results came from, so that a reader can tell what made
// them: the lab's version, each library's version as the library itself gives
// it, every setting of every codec and of the scheme's coder, the threads and
// the date. results.json carries it as its "lab" object; a report's header
// shows it.
#pragma once

#include "lab/codecs/registry.hpp"
#include "lab/metrics/metric_set.hpp"
#include "lab/results/row.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {

struct Library {
    std::string name;    // "libjxl"
    std::string version; // "0.7.0"; libjpeg-turbo's says it is the compile-time one
};

struct CodecProvenance {
    std::string name;    // "jpeg"
    std::string library; // "libjpeg-turbo"
    std::string setting; // as the command line gave it: "jpeg:10,30-40,90"
    std::vector<int> qualities; // none for a codec that takes none
    codecs::Options options;    // every key of the codec: the value given, else its default
    // A codec defined at run time: all that decides its rows (codec.hpp's
    // identity); empty for a built-in one.
    std::string definition;
};

struct Provenance {
    std::string lab_version;
    std::string date;    // UTC, ISO 8601: "2026-12-22T10:55:03Z"
    unsigned threads = 0; // the threads the run used in all
    unsigned cores = 0;   // the cores the process may use
    std::string row_isa;  // what the codec core's row loops ran with: "avx2", "portable"
    std::vector<Library> libraries; // every library the lab codes or reads pictures with
    std::vector<std::uint16_t> factors;
    CoderSettings coder;  // the scheme's coded form
    std::string coder_library;
    std::vector<CodecProvenance> codecs; // in the order given
    std::string metrics = metric_set_text({}); // what the rows measure, as --metrics takes it
    // What decides the rows, as a journal's header line holds it
    // (RunHeader::line()), so that merge can join results as it joins
    // journals; empty: not recorded.
    std::string run;
};

// Everything but the run's own choices read now: versions, cores, the date.
// `settings` are the codecs' as given, with their texts.
[[nodiscard]] Provenance provenance(const std::vector<std::uint16_t>& factors,
                                    const std::vector<codecs::Setting>& settings,
                                    const std::vector<std::string>& setting_texts,
                                    const CoderSettings& coder, unsigned threads);

// The "lab" object of results.json.
[[nodiscard]] std::string provenance_json(const Provenance& p);
// Label and value, one pair a line of a report's header.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> provenance_lines(const Provenance& p);

// results.json: {"lab": {...}, "rows": [...row objects...]}, with `rows_json`
// the rows' array as json_array() gives it.
[[nodiscard]] std::string results_json(const Provenance& p, const std::string& rows_json);
[[nodiscard]] std::string results_json(const Provenance& p, const std::vector<PairReport>& rows);
[[nodiscard]] std::string results_json(const Provenance& p, const nlohmann::ordered_json& rows);

// Now, in UTC: "2026-12-22T10:55:03Z".
[[nodiscard]] std::string utc_iso8601();

} // namespace tarvelon::lab
