#include "lab/study/server.hpp"

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace tarvelon::lab::study {

bool serve(Service& service, const Listen& at, const std::function<void(const std::string&)>& ready, std::string& why)
{
    httplib::Server server;
    // A longer body is refused (413) before it is read: a request costs at
    // most this much memory, however many come.
    server.set_payload_max_length(max_body);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // A browser keeps its connection open between answers, and each open
    // connection holds one of the pool's threads: enough threads for a lab
    // of observers, and idle connections let go of soon.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(2);
    // A body declared longer than the service takes is refused at once, not
    // read (nor waited for) first.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const std::string length = req.get_header_value("Content-Length");
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
        const bool too_long = !length.empty() && (ec != std::errc() || end != length.data() + length.size() || n > max_body);
        if (!too_long)
            return httplib::Server::HandlerResponse::Unhandled;
        const Response r = refusal(413, "the request is larger than " + std::to_string(max_body) + " bytes");
        res.status = r.status;
        for (const auto& [k, v] : Service::headers(r))
            res.set_header(k, v);
        res.set_header("Connection", "close");
        res.set_content(r.body, r.type);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto reply = [&service](const httplib::Request& req, httplib::Response& res) {
        const Response r = service.handle({req.method, req.path, req.body, req.remote_addr});
        res.status = r.status;
        for (const auto& [k, v] : Service::headers(r))
            res.set_header(k, v);
        res.set_content(r.body, r.type);
    };
    // Every method and path goes to the service, which knows the few it takes.
    const std::string any = ".*";
    server.Get(any, reply);
    server.Post(any, reply);
    server.Put(any, reply);
    server.Delete(any, reply);
    server.Patch(any, reply);
    server.Options(any, reply);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // httplib's own refusals (a body too large, a bad request line): the
        // same headers, and a JSON body saying so. The service's own keep theirs.
        if (!res.body.empty())
            return;
        const Response r = refusal(res.status, res.status == 413 ? "the request is too large" : "bad request");
        for (const auto& [k, v] : Service::headers(r))
            res.set_header(k, v);
        res.set_content(r.body, r.type);
    });
    const int port = at.port == 0 ? server.bind_to_any_port(at.host) : (server.bind_to_port(at.host, at.port) ? at.port : -1);
    if (port < 0) {
        why = "cannot listen at " + at.host + ":" + std::to_string(at.port) + ": " + std::strerror(errno);
        return false;
    }
    const bool v6 = at.host.find(':') != std::string::npos;
    ready("http://" + (v6 ? "[" + at.host + "]" : at.host) + ":" + std::to_string(port) + "/");
    if (!server.listen_after_bind()) {
        why = "the server stopped: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace tarvelon::lab::study
