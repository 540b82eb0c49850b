/*
 * Runs programs for the lab's tests, makes and reads their input and output files, and strips
 * times from reports so that two runs can be compared as text. run forks a child, start_child
 * applies the asked limits there and execs, and wait_child collects output and exit state through
 * drain into a Ran. When threads are counted, the child stops itself first and the parent resumes
 * it under ptrace, so those two functions have to keep step. The picture helpers write samples
 * stored bottom row first, B G R, in other layouts. Most helpers throw std::runtime_error on
 * failure, so that a broken set-up ends a test early.
 */
#include "lab_support.hpp"

#include <regex.h>

#include "support/console_driver.hpp"
#include "support/pictures.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <png.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <variant>

namespace labtest {
namespace fs = std::filesystem;

// Replaces whatever the path held. Binary mode and an explicit length keep newlines and zero bytes
// as given.
void spit(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both the
    // open and the write.
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

// Tries the directories of PATH in order and gives the first that has an executable entry of that
// name, or nullopt when none has.
std::optional<std::string> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // With PATH unset the two usual system directories are searched; a null pointer must not reach
    // the stream's constructor.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const fs::path p = fs::path(d) / name;
        if (access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return std::nullopt;
}

// Throws where find_program gives nullopt, so a missing tool fails the test with the package to
// install instead of passing unnoticed.
std::string need_program(const std::string& name, const std::string& package)
{
    if (const auto p = find_program(name))
        return *p;
    throw std::runtime_error(name + " is not installed: install " + package +
                             " (tools/install-deps.sh)");
}

// Splits the text one character at a time, then keys each later line's fields by the first line's
// names. Commas and newlines inside quotes belong to the field. A line is stored when its newline
// is met, so the text has to end with one. Empty text gives no rows.
std::vector<std::map<std::string, std::string>> read_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a ""b""" reads as a "b". The index is
            // moved on here so that the second quote does not end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            lines.push_back(std::move(fields));
            // The vector was just moved from, so it is reset to one empty field, which the next
            // character's fields.back() needs.
            fields.assign(1, {});
        } else {
            fields.back() += c;
        }
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // Checked before the fields are keyed, since a short line would be read past its end. The
        // number in the message counts records, the header being 1.
        if (lines[l].size() != lines[0].size())
            throw std::runtime_error("CSV line " + std::to_string(l + 1) + " has " +
                                     std::to_string(lines[l].size()) + " fields, the header " +
                                     std::to_string(lines[0].size()));
        auto& row = rows.emplace_back();
        for (std::size_t f = 0; f < lines[0].size(); ++f)
            row[lines[0][f]] = lines[l][f];
    }
    return rows;
}

// The names under which CSV and JSON reports carry times; each function below that drops times
// from those formats goes by this list.
const std::vector<std::string> timing_columns{"encode_ms", "decode_ms", "encode_mpx_s", "decode_mpx_s"};
// The same four as the printed table heads them, listed left to right, the order in which
// table_without_timings has to cut.
const std::vector<std::string> timing_headings{"enc-ms", "dec-ms", "enc-MP/s", "dec-MP/s"};

namespace {

// A newline at the end adds no empty line, while a last line without one is kept: "a\nb" and
// "a\nb\n" both give a and b.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A CSV line's fields as written (quotes kept).
std::vector<std::string> raw_fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        // A doubled quote flips the state twice and so leaves it unchanged, which is why it needs
        // no case of its own here.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The header's names decide which positions to drop. The header goes through the same loop as the
// rows, so its timing names go too.
std::string csv_without_timings(const std::vector<std::string>& lines)
{
    const auto header = raw_fields(lines[0]);
    std::string out;
    for (const auto& line : lines) {
        const auto fields = raw_fields(line);
        bool first = true;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f < header.size() && std::find(timing_columns.begin(), timing_columns.end(),
                                               header[f]) != timing_columns.end())
                continue;
            out += (first ? "" : ",") + fields[f];
            first = false;
        }
        out += "\n";
    }
    return out;
}

// Cuts each timing from the comma before it up to the comma or brace after its value: {"a": 1,
// "encode_ms": 2.5, "b": 3} becomes {"a": 1, "b": 3}. Every erase removes one key, so the search
// from the start comes to an end.
std::string json_without_timings(std::string text)
{
    for (const auto& name : timing_columns) {
        const std::string key = ", \"" + name + "\": ";
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.erase(at, text.find_first_of(",}", at + key.size()) - at);
    }
    return text;
}

// A column of the table ends where its heading ends (the timings are right
// aligned) and starts after the space that ends the column before it. The
// places count from the line's end: a value wider than its column to the
// left (a negative SSIM) moves everything right of it.
std::string table_without_timings(const std::vector<std::string>& lines)
{
    const std::string& header = lines[0];
    std::vector<std::pair<std::size_t, std::size_t>> cut; // from the end: [to, from)
    for (const auto& h : timing_headings) {
        const std::size_t at = header.find(" " + h);
        if (at == std::string::npos)
            return {}; // not a table of rows
        std::size_t from = at;
        while (from > 0 && header[from - 1] == ' ')
            --from;
        // For the header "name  enc-ms  psnr", 18 long, the heading ends 6 from the end and its
        // column starts 14 from the end. Each row then loses 8 characters and keeps its last 6.
        cut.emplace_back(header.size() - (at + 1 + h.size()), header.size() - from);
    }
    std::string out;
    for (std::string line : lines) {
        if (line.find("  failed: ") == std::string::npos) // a failed row has no timings
            for (const auto& [to, from] : cut) // left to right: the places from the end hold
                if (line.size() >= from)
                    line.erase(line.size() - from, from - to);
        out += line + "\n";
    }
    return out;
}

} // namespace

// Tells the format from the text itself: JSON by its key, CSV by its header line, then the table
// by its headings. Text that fits none comes back unchanged.
std::string without_timings(const std::string& text)
{
    const auto lines = lines_of(text);
    // The tests below look at lines[0], which empty text does not have.
    if (lines.empty())
        return text;
    if (text.find("\"encode_ms\": ") != std::string::npos)
        return json_without_timings(text);
    if (lines[0].find(",encode_ms") != std::string::npos)
        return csv_without_timings(lines);
    // An empty result means that some timing heading was absent from the first line, not that the
    // table was empty.
    if (auto table = table_without_timings(lines); !table.empty())
        return table;
    return text; // nothing timed in it
}

// The same for rows already split by read_csv. Erasing a name that a row lacks does nothing.
std::vector<std::map<std::string, std::string>> without_timings(
    std::vector<std::map<std::string, std::string>> rows)
{
    for (auto& row : rows)
        for (const auto& name : timing_columns)
            row.erase(name);
    return rows;
}

namespace {

// Reports on standard error, which start_child has by then pointed at the parent's pipe, so the
// reason ends up in Ran::err.
[[noreturn]] void child_fails(const char* what)
{
    const std::string line = std::string("lab_support: ") + what + ": " + std::strerror(errno) + "\n";
    (void)!::write(2, line.data(), line.size());
    // _exit and not exit: the child holds copies of the parent's stdio buffers and exit handlers,
    // which must not be flushed or run a second time.
    _exit(126);
}

// In the child, between fork and exec: only async-signal-safe calls but for
// the error path's message. Standard output and error are pipes (closed on
// exec but for the copies), which no file size limit cuts.
[[noreturn]] void start_child(std::vector<char*>& argv, const int (&out)[2], const int (&err)[2],
                              const fs::path& cwd, const Limits& limits)
{
    const int in_fd = ::open("/dev/null", O_RDONLY);
    // dup2's copies do not carry close-on-exec, so descriptors 0 to 2 outlive the exec while the
    // pipes' own descriptors close.
    if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
        _exit(126);
    // If the parent ran with a standard descriptor closed, open may have returned 0, 1 or 2;
    // closing that would undo the set-up just made.
    if (in_fd > 2)
        ::close(in_fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        child_fails("chdir");
    // An ignored signal stays ignored across exec, so a write over the limit fails with EFBIG;
    // with the default action the signal kills the program. Setting the default also undoes an
    // ignore inherited from the parent.
    signal(SIGXFSZ, limits.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    if (limits.file_size) {
        // Soft and hard limits are set alike, so an unprivileged program cannot raise its own
        // limit again.
        const rlimit lim{*limits.file_size, *limits.file_size};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            child_fails("setrlimit");
    }
    if (limits.address_space) {
        const rlimit lim{*limits.address_space, *limits.address_space};
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            child_fails("setrlimit");
    }
    if (limits.one_core) {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            child_fails("sched_getaffinity");
        // Takes the lowest core the process may already use, as core 0 need not be among them. The
        // affinity passes through exec and to new threads.
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            child_fails("sched_setaffinity");
    }
    // Dropped from the bounding set, the capability is gone after exec too.
    if (limits.bound_by_permissions && geteuid() == 0 && prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        child_fails("cannot drop CAP_DAC_OVERRIDE");
    if (limits.count_threads) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        // LeakSanitizer does not work under ptrace. The option goes last because a later setting
        // overrides an earlier one of the same name.
        const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            child_fails("ptrace");
        raise(SIGSTOP); // until the parent has set its tracing options
    }
    if (limits.processes && !driver::limit_processes(*limits.processes))
        child_fails("cannot limit the processes");
    // Returns on failure alone, so reaching the next line means the program did not start; the
    // parent then sees status 126.
    execvp(argv[0], argv.data());
    child_fails("exec");
}

// Reads what has come on the pipes, closing each at its end.
void drain(int (&fds)[2], Ran& r, int wait_ms)
{
    // poll skips negative descriptors and gives them no events, so a pipe already closed and set
    // to -1 can stay in the array.
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    // A timeout and an interrupted poll are treated alike: nothing is read now, and the caller's
    // loop comes round again.
    if (poll(p, 2, wait_ms) <= 0)
        return;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[65536];
        // One read per pipe and call. poll has reported it ready, so this does not block, and
        // neither pipe can starve the other.
        const ssize_t n = ::read(fds[i], buf, sizeof buf);
        if (n > 0) {
            (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fds[i]);
            // The array is the caller's, so this mark is what ends the last loop of wait_child.
            fds[i] = -1;
        }
    }
}

// Waits for the child, collecting its output; when it is traced, counts the
// threads it starts and lets every stop go on, handing signals through.
void wait_child(pid_t pid, int (&pipes)[2], const Limits& limits, Ran& r)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeout_seconds);
    if (limits.count_threads) {
        int ws = 0;
        // This is the SIGSTOP the child raises before exec. Options can be set only on a stopped
        // tracee, and before it runs on, or early threads would go uncounted.
        if (waitpid(pid, &ws, __WALL) != pid || !WIFSTOPPED(ws))
            throw std::runtime_error("the traced child did not stop");
        // TRACECLONE stops at each new thread and traces it as well, TRACEEXEC turns the trap
        // after exec into an event, and EXITKILL ends the child if the test process dies.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        r.threads_started = 0;
    }
    for (;;) {
        int ws = 0;
        // Traced threads report under their own ids, hence -1. WNOHANG keeps the loop free to
        // empty the pipes: a child blocked on a full pipe would never exit.
        const pid_t who = waitpid(limits.count_threads ? -1 : pid, &ws, WNOHANG | __WALL);
        if (who < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (who <= 0) {
            // The kill is sent once. The loop then goes on until the child is reaped, so a run
            // that timed out normally has its signal set too.
            if (std::chrono::steady_clock::now() > deadline && !r.timed_out) {
                r.timed_out = true;
                kill(pid, SIGKILL);
            }
            // The 2 ms wait in poll also paces this loop, even when both pipes are closed.
            drain(pipes, r, 2);
            continue;
        }
        if (WIFSTOPPED(ws)) {
            // For ptrace event stops the event number sits above the low 16 bits: 0x3057f is event
            // 3 with signal 5 (SIGTRAP). An ordinary signal stop has 0 there.
            const int event = ws >> 16, sig = WSTOPSIG(ws);
            if (event == PTRACE_EVENT_CLONE)
                ++r.threads_started;
            // Event stops and a new thread's first stop go on quietly; a
            // signal goes on to the program.
            const bool pass = event == 0 && sig != SIGSTOP && sig != SIGTRAP;
            ptrace(PTRACE_CONT, who, nullptr, reinterpret_cast<void*>(static_cast<long>(pass ? sig : 0)));
            continue;
        }
        if (who != pid)
            continue; // a thread of it has ended
        if (WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        else if (WIFSIGNALED(ws))
            r.signal = WTERMSIG(ws);
        break;
    }
    if (limits.count_threads)
        while (waitpid(-1, nullptr, WNOHANG | __WALL) > 0) {
        }
    // What the child wrote just before it ended may still be in the pipes, so they are read until
    // both report their end.
    while (pipes[0] >= 0 || pipes[1] >= 0)
        drain(pipes, r, 100);
}

} // namespace

// Starts argv[0], looked up in PATH if it has no slash, and returns once the child has ended and
// its output is read. A program that cannot be started shows as status 126, not as an exception.
Ran run(const std::vector<std::string>& argv, const fs::path& cwd, const Limits& limits)
{
    int out[2], err[2];
    // Without close-on-exec the program would hold the pipes' original descriptors as well as its
    // standard output and error.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // execvp wants writable strings. The copies and the pointer array are made before the fork, so
    // the child need not allocate for them; args must stay alive while cargs points into it.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " + argv[0]);
    // start_child does not return, so what follows runs in the parent alone.
    if (pid == 0)
        start_child(cargs, out, err, cwd, limits);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed first: while one is open, read never reports the
    // end and wait_child would not finish.
    int pipes[2] = {out[0], err[0]};
    Ran r;
    wait_child(pid, pipes, limits, r);
    return r;
}

Ran lab(const std::vector<std::string>& args, const fs::path& cwd, const Limits& limits)
{
    std::vector<std::string> argv{TARVELON_LAB};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd, limits);
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform. Each
// sample is the low 8 bits of one draw.
tarvelon::imageio::Picture random_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    tarvelon::imageio::Picture p;
    p.width = w;
    p.height = h;
    // Starting from a size_t makes the whole product 64 bits wide on 64-bit systems, instead of
    // wrapping at 32.
    p.bytes.resize(std::size_t{3} * w * h);
    for (auto& b : p.bytes)
        b = static_cast<std::uint8_t>(rng());
    return p;
}

std::string bottom_up_bmp(const tarvelon::imageio::Picture& p)
{
    return pictures::bmp(p.width, p.height, [&](std::size_t i) { return p.bytes[i]; });
}

// Built by hand to be awkward for a reader: negative height, a gap before the pixels and padding
// that is not zero.
std::string top_down_bmp(const tarvelon::imageio::Picture& p)
{
    // Rows are padded to a multiple of 4 bytes: 13 pixels take 39 bytes and a stride of 40.
    const std::uint32_t row = 3 * p.width, stride = (row + 3) / 4 * 4;
    // The pixels start at 14 + 124 + 6 = 144. Six zero bytes lie between headers and pixels, so a
    // reader has to follow the offset field at byte 10.
    constexpr std::uint32_t info = 124, gap = 6, offset = 14 + info + gap;
    std::string s(offset, '\0');
    s[0] = 'B';
    s[1] = 'M';
    pictures::put_le(s, 2, offset + stride * p.height, 4);
    pictures::put_le(s, 10, offset, 4);
    pictures::put_le(s, 14, info, 4);
    pictures::put_le(s, 18, p.width, 4);
    // Unsigned wrap-around gives the two's complement: a height of 7 is stored as 4294967289,
    // which reads as -7 in 32 signed bits.
    pictures::put_le(s, 22, 0u - p.height, 4); // negative: top row first
    pictures::put_le(s, 26, 1, 2);
    pictures::put_le(s, 28, 24, 2);
    for (std::uint32_t r = 0; r < p.height; ++r) {
        // Picture rows are stored bottom first, so with height 7 the first row written is stored
        // row 6.
        const std::size_t y = p.height - 1 - r;
        s.append(reinterpret_cast<const char*>(p.bytes.data() + y * row), row);
        // Padding taken for samples would show up as 0xEE in a comparison, where zeros might pass
        // for black.
        s.append(stride - row, '\xEE');
    }
    return s;
}

void write_rgb_png(const fs::path& path, const tarvelon::imageio::Picture& p)
{
    std::vector<std::uint8_t> rgb(p.bytes.size());
    const std::size_t row = 3 * std::size_t{p.width};
    for (std::uint32_t r = 0; r < p.height; ++r) // top row first, R G B
        for (std::size_t x = 0; x < p.width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgb[r * row + 3 * x + c] = p.bytes[(p.height - 1 - r) * row + 3 * x + (2 - c)];
    // libpng's simplified interface wants the structure zeroed and its version set. The row stride
    // of 0 in the call below means rows packed without gaps.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = p.width;
    img.height = p.height;
    img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + path.string());
}

// Writes through libpng's full interface, which lets the layout choose depth, colour type,
// palette, tRNS and gAMA. The row function gives each row's bytes as the file stores them, 16-bit
// samples high byte first.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, const PngLayout& layout,
               const std::function<std::vector<std::uint8_t>(std::uint32_t)>& row)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    for (const auto& [r, g, b] : layout.palette)
        palette.push_back({r, g, b});
    // Declared outside the setjmp block, so that a libpng error jumping out of it does not skip
    // this vector's destructor.
    std::vector<std::uint8_t> bytes;
    // A plain local changed after setjmp has no defined value once longjmp returns; volatile keeps
    // it readable below.
    volatile bool written = false;
    // libpng's default error handler jumps back here with a nonzero value, which skips the block
    // and leaves written false.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, layout.depth, layout.colour, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!palette.empty())
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // One alpha per palette entry, from the first. The list may be shorter: {128} with two
        // colours leaves the second opaque.
        if (!layout.transparency.empty())
            png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()), nullptr);
        // A gamma of 0 or less means that no gAMA chunk is written.
        if (layout.gamma > 0)
            png_set_gAMA(png, info, layout.gamma);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < height; ++y) {
            bytes = row(y);
            png_write_row(png, bytes.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the test, so the file is closed even when libpng failed.
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
}

tarvelon::lab::results::Results parse_results(const std::string& csv)
{
    auto r = tarvelon::lab::results::parse_csv(csv, "test.csv");
    if (const auto* e = std::get_if<tarvelon::lab::results::Error>(&r))
        throw std::runtime_error(e->message());
    return std::get<tarvelon::lab::results::Results>(std::move(r));
}

// Cuts from the key up to the next comma, which stays: {"date": "x", "n": 1} becomes {, "n": 1}.
// The result is for comparing as text, no longer for parsing.
std::string without_date(std::string json)
{
    const std::size_t at = json.find("\"date\": \"");
    return at == std::string::npos ? json : json.erase(at, json.find(',', at) - at);
}

tarvelon::lab::codecs::RgbImage sample_crop()
{
    tarvelon::imageio::Picture pic;
    if (!tarvelon::imageio::read_picture(TARVELON_SAMPLE, pic))
        throw std::runtime_error("cannot read the sample picture");
    const auto all = tarvelon::lab::codecs::to_rgb(pic);
    tarvelon::lab::codecs::RgbImage part{120, 80, {}};
    for (std::size_t y = 0; y < part.height; ++y) {
        // The crop starts at row 100, column 150, so the sample must be at least 270 by 180. In a
        // picture 300 wide the first row starts at (100 * 300 + 150) * 3 = 90450.
        const auto* row = all.rgb.data() + ((y + 100) * all.width + 150) * 3;
        part.rgb.insert(part.rgb.end(), row, row + 3 * part.width);
    }
    return part;
}

void write_ppm(const std::filesystem::path& path, const tarvelon::lab::codecs::RgbImage& image)
{
    // A single newline after the 255 ends the header; the very next byte is the first sample.
    const std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    spit(path, head + std::string(image.rgb.begin(), image.rgb.end()));
}

namespace {

bool ere_match(const std::string& text, const std::string& pattern)
{
    regex_t re;
    // A pattern that does not compile counts as no match, so a mistyped one fails the test that
    // expects a match.
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return matched;
}

} // namespace

bool whole_match(const std::string& text, const std::string& pattern)
{
    // The group keeps alternatives together: without it a|b would become ^a|b$ and accept "ax". As
    // REG_NEWLINE is not set, the anchors mean the ends of the whole text, not of a line.
    return ere_match(text, "^(" + pattern + ")$");
}

bool search_match(const std::string& text, const std::string& pattern)
{
    return ere_match(text, pattern);
}

} // namespace labtest
