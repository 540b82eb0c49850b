/*
 * Estimates what a row needs, finds what the process may still take, and makes rows wait until
 * their need fits. The estimates are pixels times a figure for the setting, plus a fixed part. The
 * room is the least of what the cgroup, the address-space limit and the machine's free memory
 * leave, with unlimited_memory standing for no known bound. The budget counts bytes under one
 * mutex: each successful take() is paired with a give_back() of the same need, which wakes the
 * waiting rows.
 */
#include "lab/run/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvelon::lab {
namespace {

constexpr std::uint64_t row_fixed = std::uint64_t{16} << 20; // buffers that do not grow with the picture

std::optional<std::uint64_t> read_number(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    // A missing file, an empty one and the word "max", cgroup v2's way of saying no limit, all
    // mean that there is no number to go by.
    if (!(in >> word) || word == "max")
        return std::nullopt;
    try {
        return std::stoull(word);
    } catch (...) {
        return std::nullopt;
    }
}

// The cgroup's room: v2 at every level from the process's group up, v1's
// memory controller at its group.
std::uint64_t cgroup_room()
{
    std::uint64_t room = unlimited_memory;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const auto a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // Lines read as id, controllers, path: "0::/a/b" has no controllers and is v2,
        // "5:cpu,memory:/x" is v1. The commas added in the v1 test make "memory" match as a whole
        // name only.
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (controllers.empty()) { // v2
            // An ancestor's limit binds as well, so "/a/b" is followed by "/a" and then by the
            // mount's own directory, keeping the smallest room found.
            for (;;) {
                const std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
                const auto max = read_number(dir + "/memory.max");
                const auto now = read_number(dir + "/memory.current");
                // Usage at or above the limit gives 0, where a plain unsigned subtraction would
                // wrap to a huge room.
                if (max && now)
                    room = std::min(room, *max > *now ? *max - *now : 0);
                if (path.empty() || path == "/")
                    break;
                path = path.substr(0, path.find_last_of('/'));
            }
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) { // v1
            const std::string dir = "/sys/fs/cgroup/memory" + (path == "/" ? std::string() : path);
            const auto max = read_number(dir + "/memory.limit_in_bytes");
            const auto now = read_number(dir + "/memory.usage_in_bytes");
            if (max && now)
                room = std::min(room, *max > *now ? *max - *now : 0);
        }
    }
    return room;
}

std::uint64_t address_space_room()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return unlimited_memory;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first field of statm is the whole virtual size in pages, which is what RLIMIT_AS counts,
    // not the resident size.
    statm >> pages;
    const std::uint64_t size = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return lim.rlim_cur > size ? lim.rlim_cur - size : 0;
}

std::uint64_t mem_available()
{
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("MemAvailable:", 0) == 0) {
            // 13 is the length of "MemAvailable:". The figure is in KiB, hence the shift: 2048
            // becomes 2097152 bytes.
            std::istringstream in(line.substr(13));
            std::uint64_t kib = 0;
            if (in >> kib)
                return kib << 10;
        }
    return unlimited_memory;
}

} // namespace

std::uint64_t row_need(std::uint64_t pixels, const codecs::Codec* codec, bool butteraugli,
                       const codecs::Options& options, unsigned generations)
{
    std::uint64_t per_pixel = 136; // the scheme, its coded file written too
    if (codec) {
        const std::string name = codec->name;
        const auto encoder = options.find("codec");
        const bool svt = name == "avif" && encoder != options.end() && encoder->second == "svt";
        // SVT is tested before the plain avif case, which its name would match too. For jpeg at
        // 512 x 512 the need is 262144 x 23 + 16777216 = 22806528 bytes.
        per_pixel = name == "jxl"    ? 100
                    : svt            ? 108
                    : name == "avif" ? 60
                    : name == "heic" ? 50
                    : name == "jp2"  ? 30
                                     : 23;
    }
    if (butteraugli)
        per_pixel += 330;
    if (generations > 1)
        per_pixel += 4;
    return row_fixed + pixels * per_pixel;
}

std::uint64_t compare_need(std::uint64_t pixels, bool butteraugli)
{
    return row_fixed + pixels * (18 + (butteraugli ? 330 : 0));
}

std::optional<std::string> one_row_room(std::uint64_t need, unsigned& threads)
{
    const MemoryAvailable room = memory_available();
    const std::uint64_t reserve = room.address_space ? thread_reserve : 0;
    if (room.hard != unlimited_memory && need + reserve > room.hard)
        return "not enough memory: it needs about " + std::to_string(need >> 20) + " MiB, the process has " +
               std::to_string((room.hard - std::min(room.hard, reserve)) >> 20) + " MiB";
    // The check above guarantees that hard is at least need, so the subtraction cannot wrap. With
    // 1000 MiB of room and a need of 300, 700 / 72 allows 9 threads, so 16 become 9.
    if (room.address_space)
        threads = static_cast<unsigned>(std::clamp<std::uint64_t>((room.hard - need) / thread_reserve, 1, std::max(threads, 1u)));
    return std::nullopt;
}

MemoryAvailable memory_available()
{
    MemoryAvailable m;
    const std::uint64_t cgroup = cgroup_room(), as = address_space_room();
    m.hard = std::min(cgroup, as);
    m.bytes = std::min(m.hard, mem_available());
    // Asks about the address-space limit itself, so it stays true when the cgroup is the tighter
    // bound.
    m.address_space = as != unlimited_memory;
    return m;
}

bool MemoryBudget::take(std::uint64_t need)
{
    std::unique_lock lock(mutex_);
    // Refused at once rather than left waiting, since held bytes never come back and no finished
    // row could make enough room.
    if (need > hard_ - std::min(hard_, held_))
        return false;
    // With a total of 100, 10 held and 70 taken, a need of 20 starts, 40 waits, and 95 waits until
    // only the held 10 remain. Testing taken_ against total_ first keeps the subtraction from
    // wrapping, as a row running alone may exceed the total.
    freed_.wait(lock, [&] { return taken_ == held_ || (taken_ <= total_ && need <= total_ - taken_); });
    taken_ += need;
    return true;
}

void MemoryBudget::hold(std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    taken_ += bytes;
    // Raised along with taken_, so that the two are equal again whenever no row runs, which is the
    // condition for an oversized row to start.
    held_ += bytes;
}

bool MemoryBudget::fits(std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    // Reserves nothing: another thread may take the room as soon as the lock is released.
    return taken_ <= total_ && bytes <= total_ - taken_;
}

void MemoryBudget::give_back(std::uint64_t need)
{
    {
        std::lock_guard lock(mutex_);
        taken_ -= need;
    }
    // Wakes all waiters because their needs differ: a single one woken might still not fit while a
    // smaller row would.
    freed_.notify_all();
}

} // namespace tarvelon::lab
