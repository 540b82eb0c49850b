// The least that any run of the console has to do at all: read "test.bmp"
// once and write a file of the same length as "out.bmp", 64 KiB at a time,
// with no codec and no value buffer. The benchmark script times the console
// against this and against the buffer floor (floor.cpp).
//
//     tarvelon_copy_floor          (in the folder that holds test.bmp)
//     tarvelon_copy_floor whole
//
// With "whole" the copy is written as the console writes out.bmp, whole or
// not at all: to a new file beside it, started to the disk every 8 MiB
// (sync_file_range), synced, renamed over out.bmp, and the folder synced.
// That is the least a run that keeps the previous out.bmp safe has to do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    const bool whole = argc > 1 && std::strcmp(argv[1], "whole") == 0;
    const char* const target = "out.bmp";
    const char* const temp = ".out.bmp.copy-floor";
    const int in = ::open("test.bmp", O_RDONLY);
    if (in < 0)
        return 2;
    const int out = whole ? ::open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                          : ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0)
        return 1;
    std::vector<char> chunk(1 << 16);
    off_t written = 0, started = 0;
    constexpr off_t step = off_t{8} << 20;
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0)
            return 2;
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put <= 0)
                return 1;
            done += put;
        }
        written += got;
        if (whole && written - started >= step) {
            (void)sync_file_range(out, started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
    }
    ::close(in);
    if (!whole)
        return ::close(out) == 0 ? 0 : 1;
    if (fsync(out) != 0 || ::close(out) != 0 || std::rename(temp, target) != 0)
        return 1;
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    return dir >= 0 && fsync(dir) == 0 && ::close(dir) == 0 ? 0 : 1;
}
