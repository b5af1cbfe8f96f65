#include "boot/server.h"

#include <stdexcept>

namespace boot {

void ServerMain(model::Context&) { throw std::runtime_error("the HTTP server is not built yet"); }

}  // namespace boot
