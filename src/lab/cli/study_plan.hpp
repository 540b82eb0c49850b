// study's options, one set a subcommand, and the plans they are checked into
// before the study file is opened: the crop, the views and the batches'
// shape for create; the address for serve; the cut-off for status and
// export; the server's address for simulate.
#pragma once

#include "lab/cli/command.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace tarvelon::lab::commands {

struct StudyCreateOptions {
    std::string file, from, results, title = "Image comparison";
    std::string crop = "620x800";
    std::vector<std::string> crop_at; // "X,Y" or "NAME=X,Y"
    std::string views = "plain,boosted";
    int batch_size = 24, bias = 2, traps = 2, answers = 24, trap_quality = 2;
    double near_rate = 1.25;
    std::uint64_t seed = 1;
};

struct CheckedStudyCreate {
    StudyCreateOptions options; // as given
    bool from_report = false;   // --from is a report folder, else a --keep folder with --results
    std::uint32_t crop_width = 0, crop_height = 0;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> crop_at; // "" for every source
    bool plain = false, boosted = false;
};

// The crop WIDTHxHEIGHT, each corner X,Y, the views, a batch with room for a
// comparison, --from a report or a --keep folder with --results, and a study
// file not there yet.
[[nodiscard]] Planned<CheckedStudyCreate> plan_study_create(const StudyCreateOptions& options);

struct StudyServeOptions {
    std::string file, listen = "127.0.0.1:0";
};

struct CheckedStudyServe {
    std::string file, host;
    int port = 0; // 0: a free one
};

// ADDR:PORT, ADDR or :PORT (IPv6 in brackets).
[[nodiscard]] Planned<CheckedStudyServe> plan_study_serve(const StudyServeOptions& options);

struct StudyReadOptions {
    std::string file;
    double cutoff = 0.7;
    bool json = false, csv = false;
};

// A cut-off from 0 to 1.
[[nodiscard]] Planned<StudyReadOptions> plan_study_read(const StudyReadOptions& options);

struct StudySimulateOptions {
    std::string file, url, truth, acks;
    int observers = 10, batches = 0;
    double noise = 1, side_bias = 0, careless = 0, span = 3;
    std::uint64_t seed = 1;
};

// An http:// address.
[[nodiscard]] Planned<StudySimulateOptions> plan_study_simulate(const StudySimulateOptions& options);

} // namespace tarvelon::lab::commands
