// The root command `main`: the HTTP server.
#pragma once

#include "app/model/context.h"

namespace boot {
// Checks the server settings, mounts the route groups and serves; returns only on a start
// failure (thrown) — otherwise the process serves until it is ended from outside.
void ServerMain(model::Context& ctx);
}  // namespace boot
