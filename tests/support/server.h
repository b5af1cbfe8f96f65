// The system's HTTP server for integration tests: loopback, a kernel-chosen port, one I/O
// thread and two workers (or `workerThreads`), the server-wide handlers and route groups mounted
// (boot::Mount), `more` adding test routes inside the root group; answers it started.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/http/server.h"

namespace testsupport {

std::unique_ptr<http::Server> StartServer(const std::string& serverRoot = "/nonexistent",
                                          const std::function<void(http::RouterGroup&)>& more = {},
                                          int workerThreads = 2);

}  // namespace testsupport
