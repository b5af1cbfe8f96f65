// The system's HTTP server with its full mounting (console fallback, status pages, Ctx, CORS,
// HandlerResponse, the route groups, the request-log hook with the registered services), for
// bench/http_greeting.sh.
//   bench_http_chain_server <port> <ioThreads> <workerThreads> [config.yaml]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/model/context.h"
#include "boot/server.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "utility/cfgutil/cfgutil.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <port> <ioThreads> <workerThreads> [config.yaml]\n", argv[0]);
        return 2;
    }
    if (argc > 4) cfgutil::SetPath(argv[4]);
    http::ServerOptions opts;
    opts.address = std::string("127.0.0.1:") + argv[1];
    opts.ioThreads = std::atoi(argv[2]);
    opts.workerThreads = std::atoi(argv[3]);
    opts.serverRoot = (std::filesystem::temp_directory_path() / "tarvo_bench_root").string();
    internal::RegisterServices();
    http::Server server(opts);
    model::Context ctx = model::Context::Background();
    boot::Mount(ctx, server.Routes(), opts.serverRoot);
    server.Start();
    server.Wait();
}
