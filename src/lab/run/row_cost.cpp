#include "lab/run/row_cost.hpp"

#include "lab/codecs/avif.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tarvelon::lab {

std::uint64_t setting_weight(const char* codec, bool butteraugli, int scheme_effort)
{
    // Seconds a row of astronaut (512 x 512), one thread, qualities 10 to 95:
    // jpeg 0.018, webp 0.045, jxl 0.14, avif 0.25 (with rav1e 0.91, with
    // SVT-AV1 0.75), jp2 0.10 (PSNR 20 to 50), heic 0.45; the scheme from
    // 0.075 (effort 1) through 0.5 (effort 7) to 6 (effort 9); Butteraugli 0.15.
    static constexpr std::pair<std::string_view, std::uint64_t> weights[] = {
        {"jpeg", 2}, {"webp", 5},  {"jxl", 15}, {"avif", 28}, {"avif rav1e", 99}, {"avif svt", 82},
        {"jp2", 11}, {"heic", 49}};
    static constexpr std::uint64_t scheme[] = {8, 8, 8, 9, 20, 37, 45, 56, 150, 680}; // by effort
    const std::string_view name = codec ? codec : "scheme";
    std::uint64_t w = 5; // a codec not timed yet: between the fast and the slow
    if (name == "scheme")
        w = scheme[static_cast<std::size_t>(std::clamp(scheme_effort, 1, 9))];
    for (const auto& [n, v] : weights)
        if (n == name)
            w = v;
    return w + (butteraugli ? 17 : 0);
}

std::string weight_name(const codecs::Setting& setting)
{
    const codecs::Options o = setting.options();
    const auto encoder = o.find("codec");
    return std::string(setting.codec->name) +
           (setting.codec == &codecs::avif && encoder != o.end() && encoder->second != "aom" ? " " + encoder->second
                                                                                               : "");
}

std::vector<std::uint64_t> setting_weights(const SweepPlan& plan)
{
    // A row a generation; each costs its setting's weight.
    const std::size_t generations = std::max(plan.generations, 1u);
    std::vector<std::uint64_t> weights(plan.factors.size() * generations,
                                       setting_weight(nullptr, plan.butteraugli, plan.coder.effort));
    for (const auto& c : plan.codecs)
        weights.insert(weights.end(), c.qualities.size() * generations,
                       setting_weight(weight_name(c).c_str(), plan.butteraugli, plan.coder.effort));
    return weights;
}

} // namespace tarvelon::lab
