// Output files that take their name only when whole, and what tells two
// names of one file apart from two files.
//
// The bytes go to a new file beside the one they replace, which is flushed,
// synced, and only then renamed over the name; when anything fails on the
// way, or the process is interrupted, the new file is removed and whatever
// had the name is left as it was. The edges, as a user of the name expects
// them:
//   - a name that is a symbolic link is followed: the link stays and its
//     target is replaced (created, for a dangling link);
//   - an existing file that is not a regular one (a device such as /dev/null
//     or /dev/full, a FIFO, a descriptor under /dev/fd or /proc) is written in
//     place, never renamed over;
//   - a file replaced keeps its permission bits (and, where the process may
//     set them, its owner and group); a new file gets 0666 less the umask; a
//     file the process may not write is refused, as it would be in place;
//   - a folder that takes no new file refuses the output rather than having
//     it written in place half-way.
// The new file is named ".NAME.tarvelon-XXXXXX" (NAME the name it is to
// take, its first 200 characters). While its writer lives, it holds a lock
// on it (POSIX: flock; Windows: the open file, which cannot be deleted); a
// file of that name that no one holds is what a killed run left behind, and
// the next output to the same name removes it. SIGINT, SIGTERM and SIGHUP
// (POSIX) remove the new file, then do what they did before: by default,
// end the process by the same signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarvelon::platform {

// A file as the system knows it, whatever its names: device and inode
// (Windows: volume serial number and file index).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The file open as `fp`; nothing when the system cannot tell.
[[nodiscard]] std::optional<FileId> id_of(std::FILE* fp) noexcept;
// The file a name stands for, links followed; nothing when there is none.
[[nodiscard]] std::optional<FileId> id_of(const char* path) noexcept;

// Writes that the system would end the process for (a pipe whose reader has
// gone, a file over the process's size limit) fail with EPIPE and EFBIG
// instead, so that the program reports them. POSIX; nothing on Windows.
void report_failed_writes() noexcept;

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile() { discard(); } // a file not committed is removed
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Starts the file that is to take the name `path`: 0, or the errno why
    // there is no such place for it (refused_by_folder() tells whether its
    // folder took no new file).
    [[nodiscard]] int open(const char* path);
    [[nodiscard]] bool refused_by_folder() const noexcept { return folder_refused_; }

    // Where the bytes go, from open until commit or discard.
    [[nodiscard]] std::FILE* stream() const noexcept { return file_; }

    // Told of every `n` bytes written to the stream, it has the system start
    // writing them to the disk a few MiB at a time, without waiting for it
    // (Linux: sync_file_range), so that the sync at commit finds little left
    // to wait for. From one thread at a time; nothing elsewhere.
    void wrote(std::uint64_t n) noexcept;

    // Puts the whole file under its name: 0, or the errno of the write, the
    // flush, the sync, the close or the rename that failed, and then nothing
    // has changed under the name.
    [[nodiscard]] int commit();

    // Drops the new file (closing its stream); the name keeps what it had.
    void discard() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::string temp_;   // the new file; empty when written in place
    std::string target_; // the name it takes, links followed
    bool folder_refused_ = false;
    int held_ = -1; // POSIX: another descriptor of the new file, which keeps its lock to the end
    std::uint64_t written_ = 0, pushed_ = 0; // bytes written, and started to the disk
};

} // namespace tarvelon::platform
