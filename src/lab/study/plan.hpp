// The question plan: which pairs of a source's test images are asked about,
// in which view, and how the questions are dealt into batches, each with its
// bias and trap questions. Pure: the same images and options give the same
// plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelon::lab::study {

enum class View { plain, boosted };
enum class Kind { same_codec, cross_codec, bias, trap };

[[nodiscard]] const char* name(View v);
[[nodiscard]] const char* name(Kind k);

// One test image of a source: a setting's reconstruction.
struct PlanImage {
    std::int64_t id = 0;
    std::string curve; // the codec and its keys: images of one curve are levels of one codec
    double rate = 0;   // bits per pixel
};

struct PlanSource {
    std::int64_t id = 0;
    std::int64_t source_image = 0; // the source itself, as an image
    std::int64_t trap_image = 0;   // a strongly distorted image of it
    std::vector<PlanImage> tests;
};

struct PlanOptions {
    std::vector<View> views{View::plain, View::boosted};
    int batch_size = 24;     // questions a batch, its bias and trap questions among them
    int bias_per_batch = 2;
    int traps_per_batch = 2;
    double near_rate = 1.25; // two codecs' images are compared when their rates are within this ratio
    std::uint64_t seed = 1;
};

struct PlanQuestion {
    Kind kind = Kind::same_codec;
    View view = View::plain;
    std::int64_t source = 0, left = 0, right = 0; // image ids
};

struct PlanBatch {
    View view = View::plain;
    std::vector<std::size_t> questions; // indices into Plan::questions, in the order shown
};

struct Plan {
    std::vector<PlanQuestion> questions;
    std::vector<PlanBatch> batches;
};

// Throws std::invalid_argument when the options cannot make a batch (a batch
// with no room for a comparison beside its catch questions).
[[nodiscard]] Plan make_plan(const std::vector<PlanSource>& sources, const PlanOptions& options);

} // namespace tarvelon::lab::study
