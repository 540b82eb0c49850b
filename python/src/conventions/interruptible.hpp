// A sweep that Ctrl-C stops: it runs on threads of its own while the thread
// that called from Python waits, wakes for every row done and ten times a
// second, says the progress and looks for a signal. What Python raises there
// (KeyboardInterrupt, or what the progress callback raised) stops the sweep:
// no row starts after it, the rows under way finish (each one's sink call
// included, so that a journal has it), and it is raised.
#pragma once

#include "lab/run/sweep.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace tarvelon::python {

// With the GIL held, which it releases while it waits. `progress` (None, or a
// callable) is called as progress(done, total) on the calling thread, once a
// row, `done` rising by one; `each` is called from the sweep's threads for
// every row as it is done.
[[nodiscard]] std::vector<lab::PairReport> run_interruptibly(lab::SweepPlan& plan, std::size_t total,
                                                             const pybind11::object& progress,
                                                             const lab::RowSink& each);

} // namespace tarvelon::python
