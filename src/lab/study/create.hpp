// study create: a study file from a run's pictures: its sources, each test
// image (a setting's reconstruction), the crop every one of a source's images
// is shown in, the boosted views, the trap images and the question plan. The
// pictures come from a report folder (report_inputs) or from a sweep's --keep
// folder with its results and originals (the command names those files,
// since the kept files' names are the command line's).
#pragma once

#include "lab/codecs/codec.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/study/plan.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarvelon::lab::study {

struct CropAt {
    std::uint32_t x = 0, y = 0;
};

// One test image: its row of the run's results, and the file holding its
// reconstruction, decoded by its extension (a codec's file by that codec, any
// other by the lab's readers); none for a scheme row, which is made again
// from the original (and checked against `sum_file`'s checksum when there is one).
struct TestInput {
    results::Record row;
    std::string file, sum_file;
};

struct SourceInput {
    std::string name;     // as the results name the picture
    std::string original; // its file
    std::vector<TestInput> tests;
};

// The sources and test images of a report folder (generation 1 of each lossy
// row that ran). Throws std::runtime_error naming what is wrong.
[[nodiscard]] std::vector<SourceInput> report_inputs(const std::string& dir);

// The sources and test images of a sweep's --keep folder, from the sweep's
// results (`results_file`, its --json or --csv): `kept` names each row's kept
// file (the command line's --keep names), the originals are read where the
// results name them or beside the results file.
using KeptFile = std::function<std::string(const std::string& picture, const codecs::Codec* codec, int quality,
                                           const std::string& options, std::uint16_t factor)>;
[[nodiscard]] std::vector<SourceInput> keep_inputs(const std::string& results_file, const KeptFile& kept);

// The rows of a results file that a study shows (their indices): generation
// 1 of each lossy row that ran, grouped by picture in the order the file
// first names them.
[[nodiscard]] std::vector<std::pair<std::string, std::vector<std::size_t>>> study_rows(const results::Results& r);

// A results file read whole (results::read_file); throws with the reader's words.
[[nodiscard]] results::Results read_results(const std::string& file);

struct CreateOptions {
    std::string from; // what the inputs came from, kept in the file
    std::string title = "Image comparison";
    std::uint32_t crop_width = 620, crop_height = 800;
    // The crop's top left corner, for every source ("") or one by its name.
    std::map<std::string, CropAt> crop_at;
    int answers_per_question = 24;
    int trap_quality = 2; // the JPEG quality a source's trap image is coded at
    PlanOptions plan;
};

struct Created {
    std::size_t sources = 0, images = 0, questions = 0, batches = 0;
};

// Throws std::runtime_error (a DbError for the file) with one line; the
// study file is then not left behind.
Created create_study(const std::string& path, const CreateOptions& options, const std::vector<SourceInput>& inputs);

} // namespace tarvelon::lab::study
