// The HTTP/1.1 server: one I/O context run by `ioThreads` threads reads and writes the
// connections; every request runs its chain on a pool of `workerThreads` threads, so that a
// handler blocked on the database never stalls the I/O threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/http/router.h"

namespace http {

struct ServerOptions {
    std::string address = "127.0.0.1:0";  // "host:port"; port 0 picks a free port; ":8000" all interfaces
    int ioThreads = 2;
    int workerThreads = 64;
    int keepAliveTimeout = 60;                   // seconds an idle connection stays open
    size_t clientMaxBodySize = 8 * 1024 * 1024;  // a larger body is answered with 413
    size_t maxHeaderBytes = 64 * 1024;  // request line and headers; more is answered with 431
    int bodyReadTimeout = 60;           // seconds to read a body or write a reply
    // Open connections; a connection past them is answered with 503 and closed.
    size_t maxConnections = 10000;
    // Request body bytes received and held at once (counted as they arrive, not as announced);
    // a body past them is answered with 503 and its connection closed. The last
    // `bodyReserveBytes` of it are for bodies of at most kSmallBodyBytes only: a large body
    // that finds the rest taken waits for room (up to bodyReadTimeout) instead.
    size_t maxBodyBytesInFlight = 256 * 1024 * 1024;
    size_t bodyReserveBytes = 16 * 1024 * 1024;
    static constexpr size_t kSmallBodyBytes = 64 * 1024;
    int bodyStallTimeout = 5;  // seconds a body may send nothing before its connection is closed
    int drainTimeout = 10;  // seconds requests in flight get to finish when the server stops
    ParamLimits params;     // bounds on each request's parameters
    std::string serverRoot;                      // folder of static files; empty: none
    // Peers whose X-Forwarded-For / X-Real-IP are believed when telling the client's address.
    std::vector<std::string> trustedProxies = {"127.0.0.1", "::1"};
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();  // stops the server
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The route table; complete it before Start.
    Router& Routes();

    // Binds the address and starts the threads; returns at once. Throws std::runtime_error
    // when the address cannot be bound.
    void Start();
    // The bound port (after Start).
    uint16_t Port() const;
    // Blocks until Stop (from another thread) or for ever.
    void Wait();
    // Stops accepting, ends the connections and joins the threads.
    void Stop();
    // Stops accepting and closes idle connections at once; requests in flight finish (their
    // connections close after the reply) for at most `drain`; then Stop.
    void Shutdown(std::chrono::milliseconds drain);
    // Catches SIGTERM and SIGINT from now on, for ServeUntilSignal. Call it before Start: a
    // signal that arrives once connections are accepted must drain them, not end the process.
    void CatchSignals();
    // Blocks until SIGTERM or SIGINT (caught since CatchSignals, or from now), then Shutdown
    // with the drain timeout of the options.
    void ServeUntilSignal();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace http
