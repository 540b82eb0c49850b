/*
 * Counts the cores this process may run on, from its affinity mask where the platform gives one
 * and otherwise from the hardware, and never returns 0.
 */
#include "platform/cores.hpp"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace tarvelon::platform {

unsigned usable_cores() noexcept
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        // Each step clears the lowest set bit, so binary 1011 takes three steps.
        for (; process != 0; process &= process - 1)
            ++n;
        return n;
    }
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
#endif
    // Also reached when the affinity query fails. The standard lets this return 0 when the count
    // is unknown.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

} // namespace tarvelon::platform
