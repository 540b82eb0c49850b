/*
 * Settles how many threads a pass gets, and turns an errno into the message and status that end
 * the run.
 */
#include "console/pass_support.hpp"

#include "console/passes.hpp"
#include "console/state.hpp"
#include "platform/cores.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvelon::console {
namespace {

unsigned thread_limit = 0; // use_threads()

} // namespace

void use_threads(unsigned n) noexcept { thread_limit = n; }

void progress(std::uint32_t y)
{
    // Three backspaces return to the start of a three-character number, so the next count
    // overwrites it.
    std::printf("%3d\b\b\b", static_cast<int>(y));
}

unsigned threads_for(std::size_t elements)
{
    // This comes before the limit: 65535 values get one thread whatever use_threads() set.
    if (elements < (std::size_t{1} << 16))
        return 1;
    return thread_limit != 0 ? thread_limit : platform::usable_cores();
}

void no_memory()
{
    fail(status_no_buffer, "cannot allocate the rows the passes hold for %u x %u pixels",
         static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void read_failed(int error)
{
    // ForwardReader reports a failed allocation as ENOMEM too; no_memory() does not return.
    if (error == ENOMEM)
        no_memory();
    fail(status_input_failed, "%s: read error: %s", input_name, std::strerror(error));
}

void write_failed(int error)
{
    fail(status_output_failed, "%s: write failed: %s", output_name, std::strerror(error));
}

void cannot_create(const char* path, int error)
{
    fail(status_output_failed, "%s: cannot create: %s", path, std::strerror(error));
}

} // namespace tarvelon::console
