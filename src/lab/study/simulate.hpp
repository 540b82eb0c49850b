// study simulate: observers drawn from the answer model (observer_model.hpp)
// answering a running server through its own HTTP interface, as a page
// would: join, take a batch, answer each question with a request id, sent
// again until acknowledged. Their truth is a metric column of the study
// file's images, read from the file itself (never over HTTP, which shows an
// observer no metric).
#pragma once

#include <cstdint>
#include <string>

namespace tarvelon::lab::study {

struct SimulateOptions {
    std::string url;   // http://HOST:PORT/
    std::string study; // the study file the server serves, for the truth
    std::string truth; // a metric column: psnr, ssim, ssimulacra2, butteraugli, ...
    int observers = 10;
    double noise = 1, side_bias = 0;
    double careless = 0; // the share of careless observers
    double span = 3;     // JND from the best test image of the column to its worst
    int batches = 0;     // at most this many batches an observer (0: until the study has none)
    std::uint64_t seed = 1;
    std::string acks; // a file the acknowledged request ids are appended to, as they come
};

struct Simulated {
    std::int64_t acknowledged = 0;
    int observers_cut = 0; // observers that stopped because the server could not be reached
    std::string problem;   // the first such problem
};

// Throws std::runtime_error for a truth column that is not a metric's, or a
// study file that cannot be read.
[[nodiscard]] Simulated simulate(const SimulateOptions& options);

} // namespace tarvelon::lab::study
