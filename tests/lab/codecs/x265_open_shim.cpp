// Preloaded into the lab by heic_first_encode_test.sh: x265's encoders
// opened through this copy of its interface, the first held open 200 ms so
// that any other opened meanwhile is sure to be seen. At exit it writes to
// $X265_OPENS_LOG how many encoders opened and how many of them while the
// first was still opening.
#include <x265.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#define SHIM_TEXT(x) #x
#define SHIM_NAME(build) "x265_api_get_" SHIM_TEXT(build)

namespace {

const x265_api* real = nullptr;
x265_api wrapped;
std::atomic<int> opens{0}, during_first{0};
std::atomic<bool> first_opening{false};

x265_encoder* open_encoder(x265_param* param)
{
    if (opens.fetch_add(1) == 0) {
        first_opening = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x265_encoder* e = real->encoder_open(param);
        first_opening = false;
        return e;
    }
    if (first_opening)
        ++during_first;
    return real->encoder_open(param);
}

struct Report {
    ~Report()
    {
        if (const char* path = std::getenv("X265_OPENS_LOG"))
            if (std::FILE* f = std::fopen(path, "w")) {
                std::fprintf(f, "%d %d\n", opens.load(), during_first.load());
                std::fclose(f);
            }
    }
} report;

} // namespace

// x265.h names it x265_api_get_BUILD, the symbol libheif calls.
extern "C" const x265_api* x265_api_get(int bit_depth)
{
    static const x265_api* api = [bit_depth] {
        using Get = const x265_api* (*)(int);
        const auto get = reinterpret_cast<Get>(dlsym(RTLD_NEXT, SHIM_NAME(X265_BUILD)));
        real = get ? get(bit_depth) : nullptr;
        if (!real)
            return real;
        wrapped = *real;
        wrapped.encoder_open = open_encoder;
        return static_cast<const x265_api*>(&wrapped);
    }();
    return api;
}
