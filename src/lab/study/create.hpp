// study create: a study file from a report folder: its sources, each test
// image (a setting's reconstruction, the scheme's made again from the
// original), the crop every one of a source's images is shown in, the
// boosted views, the trap images and the question plan.
#pragma once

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

struct CreateOptions {
    std::string from; // a report folder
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
Created create_study(const std::string& path, const CreateOptions& options);

} // namespace tarvelon::lab::study
