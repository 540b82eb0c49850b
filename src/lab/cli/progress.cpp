// The sweep's bar of rows done, on a terminal.
#include "lab/cli/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace tarvelon::lab::commands {

// shown_ reads terminal_, so terminal_ has to stay declared before it.
Progress::Progress(std::size_t total, bool later)
    : total_(total), terminal_(isatty(STDERR_FILENO)), shown_(terminal_ && !later)
{
    draw();
}

void Progress::show()
{
    std::lock_guard lock(mutex_);
    shown_ = terminal_;
    draw();
}

void Progress::step()
{
    // Rows count even while the bar is unseen, so show() starts at the true number.
    std::lock_guard lock(mutex_);
    ++done_;
    draw();
}

void Progress::finish()
{
    if (shown_)
        std::fputs("\r\033[K", stderr);
}

// Takes no lock itself: show() and step() already hold mutex_, which cannot be locked twice.
void Progress::draw()
{
    if (!shown_)
        return;
    constexpr std::size_t bar = 40;
    // Rounded down: 3 rows of 7 fill 3 * 40 / 7 = 17 cells. A total of 0 gives a full bar instead
    // of a division by zero.
    const std::size_t filled = total_ ? done_ * bar / total_ : bar;
    std::string line = "\r[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " +
                       std::to_string(done_) + "/" + std::to_string(total_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace tarvelon::lab::commands
