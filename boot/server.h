// The root command `main`: the HTTP server.
#pragma once

#include <functional>
#include <string>

#include "app/model/context.h"
#include "internal/http/server.h"

namespace boot {

// The server settings of config/config.yaml (`server.address`, `server.ioThreads`,
// `server.workerThreads`, `server.keepAliveTimeout`, `server.clientMaxBodySize`,
// `server.serverRoot`, `server.trustedProxies`, `server.maxHeaderBytes`, `server.bodyReadTimeout`,
// `server.maxConnections`, `server.maxBodyBytesInFlight`, `server.drainTimeout`,
// `server.maxObjectMembers`, `server.maxParams`, `server.maxListElements`).
http::ServerOptions ServerOptionsFromConfig();

// Installs the server-wide handlers (console page fallback, status pages, after-output
// hooks) and the root group with its middleware, the greeting and the route groups; `more`
// runs inside the root group after them (tests and tools).
void Mount(model::Context& ctx, http::Router& router, const std::string& serverRoot,
           const std::function<void(http::RouterGroup&)>& more = {});

// Checks the server settings, mounts everything and serves until SIGTERM or SIGINT, which
// drain the requests in flight (server.drainTimeout) and return.
// Ends the process on a configuration that is not valid YAML or an empty server root.
void ServerMain(model::Context& ctx);

}  // namespace boot
