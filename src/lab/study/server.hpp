// The study on the network: cpp-httplib's server in front of a Service, with
// the requests' size bounded before they are read whole.
#pragma once

#include "lab/study/service.hpp"

#include <functional>
#include <string>

namespace tarvelon::lab::study {

struct Listen {
    std::string host = "127.0.0.1";
    int port = 0; // 0: a free one
};

// Serves until the process ends. `ready` gets the address it listens at
// ("http://127.0.0.1:PORT/") once it does. False, with `why`, when it cannot
// listen.
bool serve(Service& service, const Listen& at, const std::function<void(const std::string&)>& ready, std::string& why);

} // namespace tarvelon::lab::study
