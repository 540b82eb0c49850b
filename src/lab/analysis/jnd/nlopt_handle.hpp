// An NLopt optimiser owned: destroyed with its handle.
#pragma once

#include <nlopt.h>

#include <memory>

namespace tarvelon::lab::jnd {

struct NloptDeleter {
    void operator()(nlopt_opt o) const { nlopt_destroy(o); }
};
using NloptHandle = std::unique_ptr<nlopt_opt_s, NloptDeleter>;

} // namespace tarvelon::lab::jnd
