#include "console/state.hpp"

#include "console/files.hpp"

#include <cstdarg>
#include <cstdlib>

namespace tarvelon::console {

std::uint32_t w = 0;
std::uint32_t h = 0;
std::uint16_t s = 0;
std::uint32_t max = 0;
std::uint32_t min = 0;
std::uint32_t dummybytes = 0;
std::FILE* fp1 = nullptr;
std::FILE* fp2 = nullptr;
std::uint32_t* bmp = nullptr;

void reset_state()
{
    w = h = max = min = dummybytes = 0;
    s = 0;
    fp1 = fp2 = nullptr;
    bmp = nullptr;
}

namespace {

void vreport(const char* prefix, const char* format, std::va_list args)
{
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

} // namespace

void fail(Status status, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vreport("tarvelon: ", format, args);
    va_end(args);
    discard_output();
    // Through a pointer that may throw: the fuzz harness's wrapped exit ends
    // a run in its process by an exception, which must unwind through here
    // also where instrumentation (ThreadSanitizer) gives this frame cleanups.
    // std::exit itself is noexcept, and its call would then terminate.
    void (*volatile end)(int) = std::exit;
    end(status);
    std::abort(); // not reached
}

void warn(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    vreport("tarvelon: warning: ", format, args);
    va_end(args);
}

} // namespace tarvelon::console
