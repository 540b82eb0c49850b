// WholeFile and the file identity on Windows (platform/whole_file.hpp).
#include "platform/whole_file.hpp"

#include "platform/new_file_names.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace tarvelon::platform {

using new_file::folder_of;
using new_file::is_leftover;
using new_file::join;
using new_file::name_attempts;
using new_file::name_of;

namespace {

// MoveFileExA reports through GetLastError, while commit promises an errno; codes without a case
// of their own become EIO.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    default: return EIO;
    }
}

// Leaves the handle open: it may belong to a stream, so whoever opened it closes it.
std::optional<FileId> id_of_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The index comes in two 32-bit halves: high 1 and low 5 give 0x100000005.
    return FileId{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The leftovers of killed runs; a file still open in a live run cannot be
// deleted and stays.
void remove_leftovers(const std::string& folder, const std::string& prefix)
{
    WIN32_FIND_DATAA found;
    // The wildcard may match more than the names wanted, so is_leftover checks each one before it
    // is deleted.
    const HANDLE search = FindFirstFileA(join(folder, prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            is_leftover(found.cFileName, prefix))
            DeleteFileA(join(folder, found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

} // namespace

std::optional<FileId> id_of(std::FILE* fp) noexcept
{
    return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp))));
}

std::optional<FileId> id_of(const char* path) noexcept
{
    // Access 0 asks only for the file's attributes, and the backup flag is what lets a folder be
    // opened too.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const std::optional<FileId> id = id_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return id;
}

void report_failed_writes() noexcept {}

void WholeFile::wrote(std::uint64_t) noexcept {}

int WholeFile::open(const char* path)
{
    // Opening again drops an earlier file that was not committed.
    discard();
    folder_refused_ = false;
    struct _stat64 st;
    const bool exists = _stat64(path, &st) == 0;
    if (exists && (st.st_mode & _S_IFDIR))
        return EISDIR;
    // Neither folder nor regular file: written in place. temp_ stays empty, which tells commit to
    // skip the sync and the rename, and discard to delete nothing.
    if (exists && !(st.st_mode & _S_IFREG)) {
        file_ = std::fopen(path, "wb");
        return file_ ? 0 : errno;
    }
    // Mode 2 asks for write permission, so a read-only file is refused before anything is created.
    if (exists && _access(path, 2) != 0)
        return errno;

    const std::string target = path, folder = folder_of(target), prefix = new_file::prefix_for(target);
    remove_leftovers(folder, prefix);
    int fd = -1;
    // _O_EXCL makes a taken name fail with EEXIST, and only then is another drawn. When every
    // attempt clashes, EEXIST is what the caller gets.
    for (int attempt = 0; fd < 0 && attempt < name_attempts; ++attempt) {
        temp_ = join(folder, prefix + new_file::random_suffix(GetCurrentProcessId()));
        fd = _open(temp_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        temp_.clear();
        folder_refused_ = true;
        return err;
    }
    file_ = _fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        // The stream was not made, so the descriptor is still ours; it is closed before discard,
        // since an open file could not be deleted.
        _close(fd);
        discard();
        return err;
    }
    target_ = target;
    return 0;
}

// Flushes, syncs, closes and renames in that order, keeping the first error. The target is touched
// only by the rename, so an earlier failure leaves it as it was.
int WholeFile::commit()
{
    if (!file_)
        return EBADF;
    int err = 0;
    if (std::fflush(file_) != 0)
        err = errno;
    else if (std::ferror(file_))
        err = EIO; // a write failed earlier and its errno is gone
    else if (!temp_.empty() && _commit(_fileno(file_)) != 0)
        err = errno;
    // An open file cannot be renamed here: closed first.
    std::FILE* f = file_;
    // Cleared before the close, so that discard cannot close the stream a second time.
    file_ = nullptr;
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (err == 0 && !temp_.empty() &&
        !MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = errno_of(GetLastError());
    if (err != 0) {
        discard();
        return err;
    }
    // With temp_ empty, the discard in the destructor has nothing to delete.
    temp_.clear();
    target_.clear();
    return 0;
}

void WholeFile::discard() noexcept
{
    if (file_) {
        // Closed before the deletion below, which would fail on the open file.
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        DeleteFileA(temp_.c_str());
        temp_.clear();
    }
    target_.clear();
}

} // namespace tarvelon::platform
