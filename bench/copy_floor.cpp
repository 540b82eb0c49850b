// The least that any run of the console has to do at all: read "test.bmp"
// once and write a file of the same length as "out.bmp", 64 KiB at a time,
// with no codec and no value buffer. The benchmark script times the console
// against this and against the buffer floor (floor.cpp).
//
//     tarvelon_copy_floor      (in the folder that holds test.bmp)
#include <fcntl.h>
#include <unistd.h>

#include <vector>

int main()
{
    const int in = ::open("test.bmp", O_RDONLY);
    if (in < 0)
        return 2;
    const int out = ::open("out.bmp", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0)
        return 1;
    std::vector<char> chunk(1 << 16);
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
    }
    ::close(in);
    return ::close(out) == 0 ? 0 : 1;
}
