#include "tests/support/server.h"

#include "app/model/context.h"
#include "boot/server.h"

namespace testsupport {

std::unique_ptr<http::Server> StartServer(const std::string& serverRoot,
                                          const std::function<void(http::RouterGroup&)>& more,
                                          int workerThreads) {
    http::ServerOptions opts;
    opts.address = "127.0.0.1:0";
    opts.ioThreads = 1;
    opts.workerThreads = workerThreads;
    auto server = std::make_unique<http::Server>(opts);
    // The routes keep the context they were mounted with for the life of the process.
    static model::Context mountCtx = model::Context::Background();
    boot::Mount(mountCtx, server->Routes(), serverRoot, more);
    server->Start();
    return server;
}

}  // namespace testsupport
