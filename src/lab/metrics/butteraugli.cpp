#include "lab/metrics/butteraugli.hpp"

#include "lab/codecs/codec.hpp"

#include <jxl/butteraugli.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>

namespace tarvelon::lab {
namespace {

struct Api {
    JxlButteraugliApi* p = JxlButteraugliApiCreate(nullptr);
    void* runner = nullptr;
    ~Api()
    {
        if (p)
            JxlButteraugliApiDestroy(p);
        if (runner)
            JxlThreadParallelRunnerDestroy(runner);
    }
};

codecs::RgbImage as_rgb(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h)
{
    imageio::Picture p;
    p.width = w;
    p.height = h;
    p.bytes.assign(bytes.begin(), bytes.end());
    return codecs::to_rgb(p);
}

} // namespace

std::optional<Butteraugli> butteraugli(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b, std::uint32_t w,
                                       std::uint32_t h, unsigned threads, std::string& error)
{
    if (w < 8 || h < 8)
        return std::nullopt;
    Api api;
    if (!api.p) {
        error = "libjxl: cannot create the Butteraugli API";
        return std::nullopt;
    }
    if (threads > 1 && (api.runner = JxlThreadParallelRunnerCreate(nullptr, threads)))
        JxlButteraugliApiSetParallelRunner(api.p, JxlThreadParallelRunner, api.runner);
    // 8-bit samples are taken as sRGB (floats would be linear light).
    constexpr JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const codecs::RgbImage ra = as_rgb(a, w, h), rb = as_rgb(b, w, h);
    const std::unique_ptr<JxlButteraugliResult, void (*)(JxlButteraugliResult*)> result(
        JxlButteraugliCompute(api.p, w, h, &rgb8, ra.rgb.data(), ra.rgb.size(), &rgb8,
                              rb.rgb.data(), rb.rgb.size()),
        JxlButteraugliResultDestroy);
    if (!result) {
        error = "libjxl: Butteraugli refused the pictures";
        return std::nullopt;
    }
    return Butteraugli{JxlButteraugliResultGetMaxDistance(result.get()),
                       JxlButteraugliResultGetDistance(result.get(), 3)};
}

} // namespace tarvelon::lab
