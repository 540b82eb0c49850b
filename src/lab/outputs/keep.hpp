// --keep: the names of the files a sweep keeps (a codec's file as it came
// from the codec; the scheme's coded form as a file and its reconstruction as
// PNG), and the Keeper that writes each row's as the row is done.
#pragma once

#include "lab/codecs/codec.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// The picture's file name without its extension: the start of its kept files' names.
[[nodiscard]] std::string stem(const std::string& picture);

// The file --keep writes for a picture's row: DIR/STEM.scheme-s2.png (with
// `coded`, the scheme's coded form's file),
// DIR/STEM.jxl-q50-effort=9.jxl, DIR/STEM.webpll-level=9.webp; a later
// generation's with "-gen2" before the extension.
[[nodiscard]] std::string kept_name(const std::string& dir, const std::string& picture,
                                    const codecs::Codec* codec, int quality, const std::string& options,
                                    std::uint16_t factor, bool coded = false, std::uint32_t generation = 1);

// Every file --keep would write for the plan's rows of these pictures.
[[nodiscard]] std::vector<std::string> kept_names(const std::string& dir,
                                                  const std::vector<std::string>& pictures,
                                                  const SweepPlan& plan);

// What each row produced, as it is done, when `dir` is not empty. Failures
// are said at once and remembered; the sweep goes on.
class Keeper {
public:
    explicit Keeper(std::string dir) : dir_(std::move(dir)) {}
    void operator()(const RowOutput& out);
    [[nodiscard]] bool failed() const { return failed_; }

private:
    std::string dir_;
    std::atomic<bool> failed_{false};
};

} // namespace tarvelon::lab::commands
