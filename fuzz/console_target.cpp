// Fuzz target for the whole console: the fuzzer types the answers, supplies
// the bytes of "test.bmp" and picks the run, the arguments and how the disk
// behaves; the console runs in this process (so libFuzzer sees its coverage),
// in a scratch folder, and what it leaves is compared with a model of its
// contract: the exit status, standard output to the byte, one line on standard
// error a failure (and one a warning), "out.bmp" as tests/reference.hpp writes
// it after status 0 and not there at all after a failed run (the scratch
// folder starts empty), no other file left behind, and "test.bmp" untouched.
//
// The console ends a failed run with std::exit, opens "test.bmp" with
// std::fopen and writes "out.bmp" to a new file beside it, a descriptor it
// makes a stream of with fdopen. The targets link with --wrap=exit, so that an
// exit during a run throws back to here instead of ending the fuzzer,
// --wrap=fdopen, so that the new "out.bmp" can be a disk that fills up after a
// given number of bytes or whose close fails, and --wrap=fopen (with fread,
// ferror and pread, which the passes read the open "test.bmp" with, from
// several threads), so that "test.bmp" can be one that cannot be read from a
// given offset on. Nothing in the console itself changes.
//
// Input: byte 0 modulo 8 picks the run (below), bytes 1-3 its parameters p0-p2, then
// the typed answers up to the first byte 0, then the bytes of "test.bmp".
//   0-2  interactive, "test.bmp" a regular file
//   3    interactive, reading "test.bmp" fails from offset p0 + 256 * p1 (taken
//        modulo its length + 1) on
//   4    interactive, "test.bmp" missing, a folder, a link to /dev/zero or a
//        dangling link (p0 % 4)
//   5    interactive, "out.bmp" on a disk with room for p0 + 256 * p1 bytes
//        (taken modulo the output's length + 1), whose close fails when p2 is odd
//   6    file-check run: input and output picked by p0 and p1 (one regular
//        file for both is refused), the factor argument is the typed text
//   7    1 + p0 % 5 arguments (never four)
#include "harness.hpp"

#include "console/front.hpp"
#include "console/state.hpp"
#include "reference.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ConsoleExit {
    int status;
};
bool in_console = false;

// The disk under "out.bmp", when the run asks for a hostile one.
struct Disk {
    bool armed = false;
    std::uint64_t room = 0;
    bool close_fails = false;
    int fd = -1;
    std::uint64_t written = 0;
    bool used = false; // the console opened "out.bmp" on it
} disk;

// The disk under "test.bmp": every read that needs a byte at `fails_at` or
// beyond (and before the end of the file) fails, as an I/O error would.
// The passes read it from several threads: `guard` covers it all.
struct InputDisk {
    bool armed = false;
    std::uint64_t fails_at = 0;
    std::uint64_t size = 0;
    std::vector<std::FILE*> streams; // open on "test.bmp"
    std::vector<int> fds;            // theirs, for the positional reads
    std::vector<std::FILE*> failed;  // whose error flag the console should see
    bool used = false;               // the console read "test.bmp" from it
} input_disk;
std::mutex guard;

void forget(std::vector<std::FILE*>& v, std::FILE* fp)
{
    v.erase(std::remove(v.begin(), v.end(), fp), v.end());
}

bool has(const std::vector<std::FILE*>& v, std::FILE* fp)
{
    return std::find(v.begin(), v.end(), fp) != v.end();
}

ssize_t disk_write(void*, const char* buf, std::size_t n)
{
    const std::uint64_t fits = disk.room - disk.written;
    const std::size_t now = n < fits ? n : static_cast<std::size_t>(fits);
    std::size_t done = 0;
    while (done < now) {
        const ssize_t k = ::write(disk.fd, buf + done, now - done);
        if (k <= 0)
            break;
        done += static_cast<std::size_t>(k);
    }
    disk.written += done;
    if (done < n)
        errno = ENOSPC;
    return static_cast<ssize_t>(done);
}

int disk_close(void*)
{
    const int r = ::close(disk.fd);
    disk.fd = -1;
    if (disk.close_fails) {
        errno = EIO;
        return -1;
    }
    return r;
}

} // namespace

// How many bytes of a read of n at `at` the input disk delivers before it fails,
// or n when it does not fail (the caller holds `guard`).
std::size_t good_part(std::uint64_t at, std::size_t n)
{
    input_disk.used = true;
    const std::uint64_t end = std::min<std::uint64_t>(at + n, input_disk.size);
    if (end <= at || end <= input_disk.fails_at)
        return n;
    return input_disk.fails_at > at ? static_cast<std::size_t>(input_disk.fails_at - at) : 0;
}

extern "C" {
[[noreturn]] void __real_exit(int status);
std::FILE* __real_fopen(const char* path, const char* mode);
std::size_t __real_fread(void* dst, std::size_t size, std::size_t n, std::FILE* fp);
int __real_ferror(std::FILE* fp);
ssize_t __real_pread(int fd, void* dst, std::size_t n, off_t at);
ssize_t __real_pread64(int fd, void* dst, std::size_t n, off_t at);

[[noreturn]] void __wrap_exit(int status)
{
    if (in_console)
        throw ConsoleExit{status};
    __real_exit(status);
}

std::FILE* __real_fdopen(int fd, const char* mode);

// The new file that is to become "out.bmp", by the name of its descriptor.
bool makes_out_bmp(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return name && std::strncmp(name, "/.out.bmp.tarvelon-", 19) == 0;
}

std::FILE* __wrap_fdopen(int fd, const char* mode)
{
    if (!in_console || !disk.armed || !makes_out_bmp(fd))
        return __real_fdopen(fd, mode);
    disk.fd = fd;
    disk.written = 0;
    disk.used = true;
    return fopencookie(&disk, mode, {nullptr, disk_write, nullptr, disk_close});
}

std::FILE* __wrap_fopen(const char* path, const char* mode)
{
    std::FILE* fp = __real_fopen(path, mode);
    const std::lock_guard<std::mutex> lock(guard);
    // A stream may reuse the address of one closed before, and its descriptor.
    forget(input_disk.streams, fp);
    forget(input_disk.failed, fp);
    if (fp)
        input_disk.fds.erase(std::remove(input_disk.fds.begin(), input_disk.fds.end(), fileno(fp)),
                             input_disk.fds.end());
    if (fp && in_console && input_disk.armed && std::strcmp(path, "test.bmp") == 0) {
        input_disk.streams.push_back(fp);
        input_disk.fds.push_back(fileno(fp));
    }
    return fp;
}

std::size_t __wrap_fread(void* dst, std::size_t size, std::size_t n, std::FILE* fp)
{
    std::unique_lock<std::mutex> lock(guard);
    if (!in_console || !has(input_disk.streams, fp) || size != 1)
        return lock.unlock(), __real_fread(dst, size, n, fp);
    const std::size_t good = good_part(static_cast<std::uint64_t>(ftello(fp)), n);
    if (good == n)
        return __real_fread(dst, size, n, fp);
    const std::size_t got = good ? __real_fread(dst, 1, good, fp) : 0;
    input_disk.failed.push_back(fp);
    errno = EIO;
    return got;
}

int __wrap_ferror(std::FILE* fp)
{
    std::unique_lock<std::mutex> lock(guard);
    const bool failed = has(input_disk.failed, fp);
    lock.unlock();
    return failed ? 1 : __real_ferror(fp);
}

// A positional read that fails part way delivers what came before the bad
// place; asked from there on, it fails.
static ssize_t disk_pread(ssize_t (*real)(int, void*, std::size_t, off_t), int fd, void* dst,
                          std::size_t n, off_t at)
{
    std::unique_lock<std::mutex> lock(guard);
    const bool ours = in_console && std::find(input_disk.fds.begin(), input_disk.fds.end(), fd) !=
                                        input_disk.fds.end();
    const std::size_t good = ours ? good_part(static_cast<std::uint64_t>(at), n) : n;
    lock.unlock();
    if (good == n)
        return real(fd, dst, n, at);
    if (good == 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, dst, good, at);
}

ssize_t __wrap_pread(int fd, void* dst, std::size_t n, off_t at)
{
    return disk_pread(__real_pread, fd, dst, n, at);
}

ssize_t __wrap_pread64(int fd, void* dst, std::size_t n, off_t at)
{
    return disk_pread(__real_pread64, fd, dst, n, at);
}
}

namespace fuzz {

namespace {

namespace fs = std::filesystem;

const std::string banner = "Tarvelon 0.0.8.425\nTest bench of the spreading image-coding scheme\n\n";
const std::string ask_width =
    "Input file must be a 24-bit uncompressed Windows BMP file!\nSource image width       > ";
const std::string ask_height = "Source image height      > ";
const std::string ask_factor = "Spreading factor         > ";
const std::string wrong_number = "Wrong parameter number";
const std::string press_enter = "Press Enter to continue . . .";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder for the whole process; each run empties it first. Kept in
// a buffer that no destructor runs on, so that the exit handler still has it.
char scratch_name[4096];

const fs::path& scratch()
{
    static const fs::path dir = [] {
        const std::string tmpl = (fs::temp_directory_path() / "tarvelon-fuzz-XXXXXX").string();
        if (tmpl.size() >= sizeof scratch_name)
            broken("temporary folder name too long");
        std::memcpy(scratch_name, tmpl.c_str(), tmpl.size() + 1);
        if (!mkdtemp(scratch_name))
            broken("cannot make a scratch folder", std::strerror(errno));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch_name, ec);
        });
        return fs::path(scratch_name);
    }();
    return dir;
}

void empty_scratch()
{
    for (const auto& e : fs::directory_iterator(scratch()))
        fs::remove_all(e.path());
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::vector<int> open_fds()
{
    std::vector<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd"))
        fds.push_back(std::stoi(e.path().filename().string()));
    return fds;
}

// One run of the console in the scratch folder, with its standard streams in
// memory. What an ended run leaves open or allocated is released here, as the
// end of the process would.
Outcome run_console(const std::vector<std::string>& args, const std::string& typed,
                    bool may_leak_fd)
{
    namespace c = tarvelon::console;
    const fs::path home = fs::current_path();
    put(scratch() / "typed", typed);
    fs::current_path(scratch());
    const std::vector<int> fds_before = may_leak_fd ? open_fds() : std::vector<int>{};

    std::vector<std::string> argv_s{"tarvelon"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    char* out_buf = nullptr;
    char* err_buf = nullptr;
    std::size_t out_len = 0, err_len = 0;
    std::FILE* const saved[3] = {stdin, stdout, stderr};
    std::FILE* in = __real_fopen("typed", "rb");
    std::FILE* out = open_memstream(&out_buf, &out_len);
    std::FILE* err = open_memstream(&err_buf, &err_len);
    if (!in || !out || !err)
        broken("cannot set up the standard streams", std::strerror(errno));
    stdin = in;
    stdout = out;
    stderr = err;

    c::reset_state();
    Outcome r;
    in_console = true;
    try {
        r.status = c::run(static_cast<int>(argv_s.size()), argv.data());
    } catch (const ConsoleExit& e) {
        r.status = e.status;
    }
    in_console = false;
    if (c::fp1)
        std::fclose(c::fp1);
    if (c::fp2)
        std::fclose(c::fp2);
    std::free(c::bmp);
    c::reset_state();

    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    stdin = saved[0];
    stdout = saved[1];
    stderr = saved[2];
    r.out.assign(out_buf, out_len);
    r.err.assign(err_buf, err_len);
    std::free(out_buf);
    std::free(err_buf);

    // A stream that a failure leaves in a local, which only the end of the
    // process would close.
    if (may_leak_fd)
        for (int fd : open_fds())
            if (std::find(fds_before.begin(), fds_before.end(), fd) == fds_before.end())
                ::close(fd);
    fs::current_path(home);
    return r;
}

// The console's formatted input: spaces, an optional sign, digits, mod 2^32.
struct Typed {
    const std::string& text;
    std::size_t at = 0;
    bool space() const
    {
        const char c = text[at];
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    bool digit() const { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }
    std::optional<std::uint32_t> next()
    {
        while (at < text.size() && space())
            ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative = text[at++] == '-';
        if (!digit())
            return std::nullopt;
        std::uint32_t v = 0;
        while (digit())
            v = v * 10u + static_cast<std::uint32_t>(text[at++] - '0');
        return negative ? 0u - v : v;
    }
};

std::int64_t le32(const std::string& f, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(f[at + i])} << (8 * i);
    return static_cast<std::int32_t>(v);
}

struct Expected {
    int status = 0;
    std::string out;          // standard output; of a complete run when `coded`
    int warnings = 0;
    bool coded = false;       // the run passes every check and codes the picture
    std::string out_bmp;      // what a complete run writes
    bool interrupted = false; // a read or write fails on the way: `status`, never 0
    bool may_fail = false;    // a read error only in bytes the run does not need
    bool warning_may_go = false; // the header warning, when its peek cannot read
};

constexpr std::uint64_t never = ~std::uint64_t{0};

// What the dialogue, the checks before allocation and a read error from
// offset `fails_at` of "test.bmp" on make of a run. The run needs the header
// and the pixel bytes of every row, so a read error in any of them must end
// it; one only in the padding or after the last row may or may not, depending
// on how the console reads, but if the run goes on its output is exact.
Expected expect_interactive(const std::string& typed, const std::optional<std::string>& file,
                            std::uint64_t fails_at)
{
    Expected e;
    Typed in{typed};
    e.out = banner + ask_width;
    const std::uint32_t w = in.next().value_or(0);
    if (w == 0)
        return e;
    e.out += ask_height;
    const std::uint32_t h = in.next().value_or(0);
    if (h == 0)
        return e;
    e.out += ask_factor;
    const auto s = static_cast<std::uint16_t>(in.next().value_or(0));
    if (ref::weight(s) == 0) {
        e.status = 5;
        return e;
    }
    if (!file) {
        e.status = 2;
        return e;
    }
    if (std::uint64_t{w} * h > 0xFFFFFFFFu / 12) { // 12 * w * h may not fit in 64 bits
        e.status = 3;
        return e;
    }
    const std::uint64_t needed = 54 + std::uint64_t{3} * w * h;
    if (file->size() < needed) {
        e.status = 6;
        return e;
    }
    const std::uint64_t surplus = file->size() - needed;
    if (surplus / h > 0xFFFFFFFFu) {
        e.status = 6;
        return e;
    }
    e.warnings += surplus % h != 0;
    const std::uint64_t row = 3 * std::uint64_t{w}, stride = row + surplus / h;
    const std::uint64_t last_needed = 54 + (h - 1) * stride + row; // one past it
    e.interrupted = fails_at < last_needed;
    e.may_fail = !e.interrupted && fails_at < file->size();
    if (e.interrupted)
        e.status = 2;
    if (file->size() >= 26 && (*file)[0] == 'B' && (*file)[1] == 'M') {
        const std::int64_t hw = le32(*file, 18), hh = le32(*file, 22);
        e.warnings += hw != w || (hh < 0 ? -hh : hh) != h;
        // Its peek at the header may fail before the run does.
        e.warning_may_go = hw != w || (hh < 0 ? -hh : hh) != h ? fails_at < 26 : false;
    }
    const ref::WholeRun run = ref::whole_run(*file, w, h, s);
    e.coded = true;
    e.out += run.printed;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        e.out += press_enter;
    e.out_bmp = run.out_bmp;
    return e;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Standard error: a line for each warning, then one for the failure, if any.
void check_errors(const std::string& err, int warnings, bool failed, bool warning_may_go = false)
{
    if (!err.empty() && err.back() != '\n')
        broken("standard error does not end with a line end", err.c_str());
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (failed && lines.empty())
        broken("a failure without a line on standard error");
    int seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool warning = starts_with(lines[i], "tarvelon: warning: ");
        if (!starts_with(lines[i], "tarvelon: ") || lines[i].size() <= 10)
            broken("unexpected line on standard error", lines[i].c_str());
        if (failed && i + 1 == lines.size() ? warning : !warning)
            broken("standard error is not the warnings and then one failure", err.c_str());
        seen += warning;
    }
    if (seen > warnings || seen < warnings - (warning_may_go ? 1 : 0))
        broken("wrong number of warnings on standard error", err.c_str());
}

std::optional<std::string> regular_file(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)))
        return std::nullopt;
    return slurp(p);
}

// Nothing in the folder but these (a new file of a failed run removed).
void left_only(const fs::path& dir, std::initializer_list<const char*> names)
{
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }) ==
            names.end())
            broken("a file left behind", name.c_str());
    }
}

void check_status(const Outcome& r, int want)
{
    if (r.status != want) {
        const std::string detail = "status " + std::to_string(r.status) + ", expected " +
                                   std::to_string(want) + "; stderr: " + r.err;
        broken("wrong exit status", detail.c_str());
    }
}

void interactive(std::uint8_t kind, const std::uint8_t p[3], const std::string& typed,
                 const std::string& file)
{
    const fs::path dir = scratch();
    std::optional<std::string> picture = file;
    bool may_leak_fd = false;
    if (kind == 4) {
        picture.reset();
        switch (p[0] % 4) {
        case 0: break;
        case 1: fs::create_directory(dir / "test.bmp"); break;
        case 2: fs::create_symlink("/dev/zero", dir / "test.bmp"); break;
        case 3: fs::create_symlink(dir / "gone", dir / "test.bmp"); break;
        }
        may_leak_fd = true;
    } else {
        put(dir / "test.bmp", file);
    }

    const std::uint64_t fails_at =
        kind == 3 ? (p[0] | std::uint64_t{p[1]} << 8) % (file.size() + 1) : never;
    Expected e = expect_interactive(typed, picture, fails_at);
    if (kind == 3) {
        const std::lock_guard<std::mutex> lock(guard);
        input_disk = {true, fails_at, file.size(), {}, {}, {}, false};
    }
    if (kind == 5 && e.coded) {
        disk.armed = true;
        disk.room = (p[0] | std::uint64_t{p[1]} << 8) % (e.out_bmp.size() + 1);
        disk.close_fails = p[2] & 1;
        if (disk.room < e.out_bmp.size() || disk.close_fails) {
            e.interrupted = true;
            e.status = 1;
        }
    }
    disk.used = input_disk.used = false;
    const Outcome r = run_console({}, typed, may_leak_fd);
    // Without these the run above was no test of a failing disk.
    if (disk.armed && !disk.used)
        broken("the console no longer makes out.bmp's stream with fdopen: wrap what it uses now");
    if (kind == 3 && e.coded && fails_at < file.size() && !input_disk.used)
        broken("the console no longer reads test.bmp through fopen, fread and pread: wrap what "
               "it uses now");
    disk.armed = false;
    {
        const std::lock_guard<std::mutex> lock(guard);
        input_disk = {};
    }

    const bool cut_short = e.interrupted || (e.may_fail && r.status == 2);
    check_status(r, e.may_fail && r.status == 2 ? 2 : e.status);
    const auto out_bmp = regular_file(dir / "out.bmp");
    left_only(dir, {"test.bmp", "typed", "out.bmp"});
    if (cut_short) {
        if (!starts_with(e.out, r.out))
            broken("standard output is not the start of a complete run's", r.out.c_str());
        // There was none before: a failed run leaves none.
        if (out_bmp)
            broken("out.bmp left by a failed run");
    } else {
        if (r.out != e.out)
            broken("standard output differs", r.out.c_str());
        if (e.coded != out_bmp.has_value())
            broken(e.coded ? "no out.bmp after a complete run" : "out.bmp left by a run that wrote none");
        if (e.coded && *out_bmp != e.out_bmp)
            broken("out.bmp differs from the reference run");
    }
    check_errors(r.err, e.coded ? e.warnings : 0, r.status != 0, cut_short && e.warning_may_go);
    if (picture && regular_file(dir / "test.bmp") != picture)
        broken("test.bmp changed");
}

void file_check(const std::uint8_t p[3], const std::string& typed, const std::string& file)
{
    const fs::path dir = scratch();
    put(dir / "test.bmp", file);
    const char* const inputs[] = {"test.bmp", "missing.bmp", ".", "/dev/zero"};
    const char* const outputs[] = {"out.bmp", "no/such/folder/out.bmp", ".", "test.bmp"};
    const std::string input = inputs[p[0] % 4];
    const std::string output = outputs[p[1] % 4];
    const bool one_file = input == "test.bmp" && output == "test.bmp"; // "." is no regular file
    const int want = input == "missing.bmp"                        ? 2
                     : one_file                                    ? 7
                     : output == "out.bmp" || output == "test.bmp" ? 0
                                                                   : 1;

    const Outcome r = run_console({"x", input, output, typed}, "", false);
    check_status(r, want);
    if (r.out != banner)
        broken("standard output of a file-check run", r.out.c_str());
    check_errors(r.err, 0, want != 0);
    const auto written = regular_file(dir / output);
    if (want == 0 && written != std::string())
        broken("the file-check run's output is not there and empty");
    if (output == "out.bmp" && want != 0 && written)
        broken("out.bmp created although the input could not be opened");
    if ((output != "test.bmp" || one_file) && regular_file(dir / "test.bmp") != file)
        broken("test.bmp changed");
}

void wrong_arguments(const std::uint8_t p[3], const std::string& file)
{
    const fs::path dir = scratch();
    put(dir / "test.bmp", file);
    const std::size_t counts[] = {1, 2, 3, 5, 6};
    const std::vector<std::string> args(counts[p[0] % 5], "a");
    const Outcome r = run_console(args, "1 1 0\n", false);
    check_status(r, 4);
    if (r.out != banner + wrong_number)
        broken("standard output with a wrong number of arguments", r.out.c_str());
    check_errors(r.err, 0, true);
    if (regular_file(dir / "out.bmp"))
        broken("out.bmp written with a wrong number of arguments");
}

} // namespace

int console_one_input(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t kind = data[0] % 8;
    const std::uint8_t* p = data + 1;
    const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::size_t nul = rest.find('\0');
    const std::string typed = rest.substr(0, nul);
    const std::string file = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

    empty_scratch();
    if (kind <= 5)
        interactive(kind, p, typed, file);
    else if (kind == 6)
        file_check(p, typed, file);
    else
        wrong_arguments(p, file);
    return 0;
}

} // namespace fuzz
