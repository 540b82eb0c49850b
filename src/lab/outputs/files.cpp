// The commands' reads and writes, each failure said once.
#include "lab/outputs/files.hpp"

#include "lab/cli/command.hpp"
#include "lab/outputs/inputs_guard.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvelon::lab::commands {

namespace io = imageio;

bool done(const io::IoResult& r, const std::string& path)
{
    if (!r)
        say(r.message(path));
    return static_cast<bool>(r);
}

bool write_text(const std::string& path, const std::string& text)
{
    return done(io::write_file(path, text), path);
}

bool write_bytes(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return done(io::write_file(path, bytes), path);
}

bool print(const std::string& text)
{
    // The flush is part of the check: fwrite may only fill the stdio buffer, and a full disk or a
    // closed pipe would then show up after this had returned true. An empty text passes the first
    // test as 0 == 0 and still flushes.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Reads errno as the failed print left it, so it must be called before anything else that may
// change errno.
int stdout_failed()
{
    // A reader that went away (| head): what it did not take is lost, the
    // files are not.
    if (errno == EPIPE) {
        say("standard output: closed by its reader; printing stopped, the files were written");
        return status_output_cut;
    }
    say(std::string("standard output: write failed: ") + std::strerror(errno));
    return status_output;
}

bool load(const std::string& path, io::Picture& pic)
{
    return done(io::read_picture(path, pic), path);
}

bool save(const std::string& path, const io::Picture& pic)
{
    return done(io::write_picture(path, pic), path);
}

bool output_over_input(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    // Looks every input up anew on each call; only the first clash is said.
    const auto why = InputFiles(inputs).refusal(outputs);
    if (why)
        say(*why);
    return why.has_value();
}

} // namespace tarvelon::lab::commands
