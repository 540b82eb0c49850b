#include "lab/corpus/journal.hpp"

#include "lab/json/parse.hpp"
#include "lab/json/json.hpp"
#include "lab/results/results.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/version.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvelon::lab {
namespace {

constexpr int journal_format = 1;

bool write_all(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A header's value for a message: a string's text, else the JSON as written.
std::string shown(const results::Value& v)
{
    return v.text.empty() && v.kind == results::Value::Kind::null ? "null" : v.text;
}

// The file holds the start of this run's header line and nothing else.
bool header_cut_short(const std::string& path, const RunHeader& header)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in.good() || in.eof() ? (header.line() + "\n").starts_with(text) : false;
}

// The strings of a JSON array (none for anything else).
std::vector<std::string> string_items(const std::string& array)
{
    std::vector<std::string> items;
    const json::Json v = json::Json::parse(array, nullptr, false);
    if (v.is_array())
        for (const auto& item : v)
            items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return items;
}

// Which picture's file is not what the earlier run read, by its name.
std::string changed_picture(const results::Record& theirs, const results::Value& their_files,
                            const results::Value& my_files)
{
    const results::Value* names = theirs.find("pictures");
    const auto there = string_items(their_files.text), here = string_items(my_files.text);
    const auto shown_names = names ? string_items(names->text) : std::vector<std::string>{};
    for (std::size_t i = 0; i < there.size() && i < here.size(); ++i)
        if (there[i] != here[i])
            return (i < shown_names.size() ? shown_names[i] : "picture " + std::to_string(i + 1)) +
                   " has changed since (bytes:hash " + there[i] + " there, " + here[i] +
                   " here): run it afresh under another journal";
    return "the picture_files differ (" + their_files.text + " there, " + my_files.text + " here)";
}

// Which codec defined at run time is not what the earlier run ran, by its name.
std::string changed_codec(const results::Value& theirs, const results::Value& mine)
{
    const json::Json there = json::Json::parse(theirs.text, nullptr, false),
                     here = json::Json::parse(mine.text, nullptr, false);
    if (there.is_object() && here.is_object())
        for (const auto& [name, identity] : here.items())
            if (!there.contains(name) || there[name] != identity)
                return "codec " + name + " has changed since (its definition, or a program it runs): run it "
                       "afresh under another journal";
    return "the defined_codecs differ (" + theirs.text + " there, " + mine.text + " here)";
}

} // namespace

std::string RunHeader::line() const
{
    json::Json l = {{"journal", journal_format}, {"lab", version}, {"command", command}};
    for (const auto& [name, text] : args)
        if (json::parse(text, l[name]))
            l[name] = nullptr;
    return json::write(l);
}

std::optional<std::string> RunHeader::difference(const results::Record& other) const
{
    // Ours, read back the way theirs was, so that both sides compare alike.
    const auto mine = results::parse_json_lines(line() + "\n", "");
    return header_difference(other, *std::get<results::Results>(mine).lab);
}

std::optional<std::string> header_difference(const results::Record& other, const results::Record& m,
                                             const std::vector<std::string>& except)
{
    auto skipped = [&](const std::string& name) {
        return std::find(except.begin(), except.end(), name) != except.end();
    };
    for (const auto& [name, value] : m.fields) {
        if (skipped(name))
            continue;
        const results::Value* theirs = other.find(name);
        if (!theirs)
            return "it records no " + name + " (this run's: " + shown(value) + ")";
        if (*theirs == value)
            continue;
        if (name == "lab")
            return "it was written by tarvelon-lab " + shown(*theirs) + ", this is " + shown(value);
        if (name == "picture_files")
            return changed_picture(other, *theirs, value);
        if (name == "defined_codecs")
            return changed_codec(*theirs, value);
        return "the " + name + " differ (" + shown(*theirs) + " there, " + shown(value) + " here)";
    }
    for (const auto& [name, value] : other.fields)
        if (!skipped(name) && !m.find(name))
            return "it records " + name + " " + shown(value) + ", which this run has not";
    return std::nullopt;
}

std::unique_ptr<Journal> Journal::open(const std::string& path, const RunHeader& header, bool resume,
                                       std::string& why, bool& refused, std::chrono::seconds wait,
                                       const std::function<void()>& waiting)
{
    // One run a journal at a time: opened and locked before it is read, so
    // that a second run given it while the first lives (a requeued task
    // still running) is refused rather than appending beside it. A file
    // system without locks goes without.
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
    refused = false;
    if (file.fd < 0) {
        why = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    // Waiting, the journal is read only once its lock is held: every row the
    // other run wrote is then in it, and none is written twice. The lock is
    // polled rather than waited for, so that the wait has its bound.
    const auto asked = std::chrono::steady_clock::now();
    bool busy = false, waited_for_it = false;
    while ((busy = flock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) &&
           std::chrono::steady_clock::now() - asked < wait) {
        if (!waited_for_it && waiting)
            waiting();
        waited_for_it = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (busy) {
        refused = true;
        why = path + ": in use by another run (which holds its lock)" +
              (wait.count() > 0 ? " for " + std::to_string(wait.count()) + " s" : std::string()) +
              ": one journal takes one run at a time";
        return nullptr;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    refused = true;
    struct stat st{};
    const bool exists = ::fstat(file.fd, &st) == 0;
    bool holds = exists && st.st_size > 0;
    std::vector<results::Record> earlier;
    std::optional<std::size_t> torn;
    std::size_t keep = 0;
    if (holds && !resume) {
        why = path + ": a journal is there already: --resume goes on with it (or remove it)";
        return nullptr;
    }
    if (holds) {
        auto read = results::read_file(path, results::Format::json_lines);
        if (const auto* e = std::get_if<results::Error>(&read)) {
            refused = e->line != 0; // a malformed journal, not an unreadable file
            why = e->message();
            return nullptr;
        }
        auto& res = std::get<results::Results>(read);
        torn = res.torn_line;
        if (!res.lab && res.rows.empty() && res.torn_line && header_cut_short(path, header)) {
            holds = false; // a run stopped while it wrote the header: start again
        } else if (!res.lab) {
            why = path + ": not a journal (no header line)";
            return nullptr;
        } else if (const auto diff = header.difference(*res.lab)) {
            why = path + ": a journal of another run: " + *diff;
            return nullptr;
        } else {
            earlier = std::move(res.rows);
            keep = res.whole_bytes;
        }
    }
    refused = false;
    const int fd = file.fd;
    // The part of a line a kill left goes, so that the next row starts a line.
    if (exists && static_cast<std::size_t>(st.st_size) != keep && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
        why = path + ": cannot drop the cut-short last line: " + std::strerror(errno);
        return nullptr;
    }
    // The header goes to the disk with the first batch of rows: a sync of the
    // file's data takes all of it.
    if (!holds && !write_all(fd, header.line() + "\n")) {
        why = path + ": cannot write: " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Journal> j(new Journal(path, fd));
    file.fd = -1; // the journal's now, its lock held until it closes
    j->earlier_ = std::move(earlier);
    j->torn_ = torn;
    if (waited_for_it)
        j->waited_ = std::max(waited, std::chrono::milliseconds(1));
    return j;
}

Journal::Journal(std::string path, int fd) : path_(std::move(path)), fd_(fd)
{
    try {
        thread_ = std::thread([this] { syncer(); });
        syncing_thread_ = true;
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): each row is synced as it
        // is written instead, slower and as durable.
    }
}

Journal::~Journal()
{
    std::string ignored;
    (void)finish(ignored);
}

void Journal::fail(const char* what)
{
    if (error_.empty())
        error_ = path_ + ": " + what + ": " + std::strerror(errno);
}

void Journal::append(const std::string& row)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !error_.empty())
        return;
    if (!write_all(fd_, row + "\n"))
        fail("cannot write");
    else if (!syncing_thread_ && ::fdatasync(fd_) != 0)
        fail("cannot sync");
    if (syncing_thread_ && !dirty_) {
        dirty_ = true;
        wake_.notify_one();
    }
}

// Syncs at most a second after the first row it has not synced yet.
void Journal::syncer()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return dirty_ || stop_; });
        if (!stop_)
            wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
        if (dirty_) {
            dirty_ = false;
            const int fd = fd_;
            lock.unlock(); // rows go on being appended meanwhile
            const bool synced = ::fdatasync(fd) == 0;
            lock.lock();
            if (!synced)
                fail("cannot sync");
        }
        if (stop_ && !dirty_)
            return;
    }
}

bool Journal::finish(std::string& why)
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        if (::close(fd_) != 0)
            fail("cannot close");
        fd_ = -1;
    }
    why = error_;
    return error_.empty();
}

} // namespace tarvelon::lab
