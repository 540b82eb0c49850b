// A bar of rows done on standard error while a sweep runs, drawn only when
// standard error is a terminal.
#pragma once

#include <cstddef>
#include <mutex>

namespace tarvelon::lab::commands {

class Progress {
public:
    // Drawn at once, unless `later`: then it counts unseen until show().
    explicit Progress(std::size_t total, bool later = false);
    // A row is done; safe to call from several threads at once.
    void step();
    // Starts drawing a bar made for later; safe beside step().
    void show();
    // Clears the bar.
    void finish();

private:
    void draw();
    std::size_t total_, done_ = 0;
    bool terminal_, shown_;
    std::mutex mutex_;
};

} // namespace tarvelon::lab::commands
