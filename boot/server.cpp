#include "boot/server.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/logic/mall/oauth/oauth.h"
#include "app/com/jwt/jwt.h"
#include "app/hook/hook.h"
#include "app/middleware/middleware.h"
#include "app/service/admin/shopdomain.h"
#include "boot/apidoc.h"
#include "boot/queue.h"
#include "boot/stockpool.h"
#include "internal/machineid/machineid.h"
#include "router/router.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/exithooks.h"

namespace boot {
namespace {

constexpr std::string_view kGreeting = "Welcome to tarvo!";

void Greeting(http::Request& r) {
    r.Reply().SetHeader("Content-Type", "text/plain; charset=utf-8");
    r.Reply().Write(kGreeting);
}

http::HandlerFunc StatusPage(int status) {
    std::string body = std::to_string(status) + "\n";
    return [body](http::Request& r) {
        r.Reply().SetHeader("Content-Type", "text/plain; charset=utf-8");
        r.Reply().Write(body);
    };
}

// Runs `task` on a thread of its own after `delay`, unless the server stops first.
std::jthread After(std::chrono::seconds delay, std::function<void()> task) {
    return std::jthread([delay, task = std::move(task)](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        if (cv.wait_for(lock, stop, delay, [] { return false; }) || stop.stop_requested()) return;
        task();
    });
}

[[noreturn]] void ConfigFatal(const std::string& error) {
    utility::Fatal("get config error:" + error +
                   "\r\nplease make sure the config/config.yaml is a yaml file\r\n");
}

}  // namespace

http::ServerOptions ServerOptionsFromConfig() {
    http::ServerOptions o;
    std::string address = cfgutil::Get("server.address");
    if (!address.empty())
        o.address = address;
    else
        o.address = "127.0.0.1:8000";
    o.ioThreads = static_cast<int>(cfgutil::GetInt("server.ioThreads", o.ioThreads));
    o.workerThreads = static_cast<int>(cfgutil::GetInt("server.workerThreads", o.workerThreads));
    o.keepAliveTimeout = static_cast<int>(cfgutil::GetInt("server.keepAliveTimeout", o.keepAliveTimeout));
    int64_t maxBody = cfgutil::GetInt("server.clientMaxBodySize", static_cast<int64_t>(o.clientMaxBodySize));
    if (maxBody > 0) o.clientMaxBodySize = static_cast<size_t>(maxBody);
    // Sizes and counts: a value of 0 or below keeps the default.
    auto size = [](std::string_view key, size_t& out) {
        int64_t v = cfgutil::GetInt(key, static_cast<int64_t>(out));
        if (v > 0) out = static_cast<size_t>(v);
    };
    size("server.maxHeaderBytes", o.maxHeaderBytes);
    size("server.maxConnections", o.maxConnections);
    size("server.maxBodyBytesInFlight", o.maxBodyBytesInFlight);
    size("server.bodyReserveBytes", o.bodyReserveBytes);
    size("server.maxObjectMembers", o.params.maxObjectMembers);
    size("server.maxParams", o.params.maxParams);
    size("server.maxListElements", o.params.maxListElements);
    o.bodyReadTimeout = static_cast<int>(cfgutil::GetInt("server.bodyReadTimeout", o.bodyReadTimeout));
    o.bodyStallTimeout = static_cast<int>(cfgutil::GetInt("server.bodyStallTimeout", o.bodyStallTimeout));
    o.drainTimeout = static_cast<int>(cfgutil::GetInt("server.drainTimeout", o.drainTimeout));
    o.serverRoot = cfgutil::Get("server.serverRoot");
    if (cfgutil::Has("server.trustedProxies"))
        o.trustedProxies = cfgutil::GetStrings("server.trustedProxies");
    return o;
}

void Mount(model::Context& ctx, http::Router& router, const std::string& serverRoot,
           const std::function<void(http::RouterGroup&)>& more) {
    // A shop's registered domains call the storefront routes of that shop from their pages: the
    // shop the request serves is the one its "domain" cookie names, else (no such cookie) the one
    // the origin is a domain of. Another shop's domain is not allowed, as if it were none (every
    // storefront is same-site with every other, so a member's cookies go along). The console's
    // origins are server.corsAllowOrigins alone.
    static std::once_flag shopOrigins;
    std::call_once(shopOrigins, [] {
        middleware::AddCorsOriginSource("/mall", [](std::string_view origin, const http::Request& r) {
            model::Context own = model::Context::Background();
            int64_t shopId = 0;
            if (std::string_view cookie = r.Cookie("domain"); !cookie.empty()) {
                const std::string domain = http::UrlDecodeStrict(cookie, true).value_or("");
                auto row = domain.empty() ? std::nullopt : service::admin::Shopdomain().One(own, domain);
                if (!row || row->ShopId <= 0) return false;
                shopId = row->ShopId;
            }
            return service::admin::Shopdomain().HoldsOrigin(own, origin, shopId);
        });
    });
    router.Use("ConsoleFallback", middleware::ConsoleFallback(serverRoot));
    router.SetStatusHandler(404, StatusPage(404));
    router.SetStatusHandler(403, StatusPage(403));
    // The request log, for every path, after the reply has been written.
    router.AfterOutput("GlobalLog", hook::sHook::GlobalLog);

    router.Group("/", [&](http::RouterGroup& root) {
        root.Middleware("Ctx", middleware::Ctx);
        root.Middleware("CORS", middleware::CORS);
        root.Middleware("HandlerResponse", middleware::HandlerResponse);
        root.ALL("/", Greeting);
        router::Admin(ctx, root);
        router::Api(ctx, root);
        router::Mall(ctx, root);
        router::PublicMall(ctx, root);
        router::Notify(ctx, root);
        router::Oauth(ctx, root);
        router::Docs(ctx, root);
        if (more) more(root);
        // The API document (title "tarvo", common reply model::Response with the endpoint's
        // record as "data") at server.openapiPath.
        PublishDoc(router, root);
    });
}

void ServerMain(model::Context& ctx) {
    try {
        cfgutil::Get("tarvo.debug");
    } catch (const cfgutil::ConfigError& e) {
        ConfigFatal(e.what());
    }
    std::string serverRoot = cfgutil::Get("server.serverRoot");
    if (serverRoot.empty()) {
        std::fprintf(stderr, "serverRoot is empty\n");
        utility::Exit(1);
    }

    // No token is ever signed or checked with an empty or short key.
    try {
        jwt::CheckSignKeys();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        utility::Exit(1);
    }
    // The social sign-in providers, once per process.
    try {
        logic::mall::InitOauth(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        utility::Exit(1);
    }

    // Machine ids no other live process holds, before any request can ask for an id.
    try {
        machineid::ClaimForProcess();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        utility::Exit(1);
    }

    http::Server server(ServerOptionsFromConfig());
    Mount(ctx, server.Routes(), serverRoot);

    bool runWithMain = false;
    try {
        runWithMain = cfgutil::GetBool("queue.runWithMain", false);
    } catch (const cfgutil::ConfigError& e) {
        ConfigFatal(e.what());
    }
    if (runWithMain) QueueListen(ctx);

    server.CatchSignals();
    server.Start();
    spdlog::info("http server started on port {}", server.Port());

    std::jthread importTask;
    if (cfgutil::GetBool("doImportSource", false)) {
        importTask = After(std::chrono::seconds(3), [] {
            try {
                model::Context taskCtx = model::Context::Background();
                ImportRout(taskCtx);
            } catch (const std::exception& e) {
                spdlog::error("import routes: {}", e.what());
            }
        });
    }
    std::jthread divideTask = After(std::chrono::seconds(15), [&server] { WriteDividedDocs(server.Routes()); });
    // The stock pool of warehouses that Redis lost, built before the buyers' picks need it.
    std::jthread poolTask([](std::stop_token stop) {
        try {
            model::Context taskCtx = model::Context::Background();
            if (size_t n = WarmStockPool(taskCtx, [&stop] { return stop.stop_requested(); }))
                spdlog::info("stock pool: {} warehouse(s) built from the database at start", n);
        } catch (const std::exception& e) {
            spdlog::error("stock pool at start: {}", e.what());
        }
    });

    // SIGTERM (or SIGINT): no new connections, requests in flight finish within the drain
    // time, then the command returns and the process exits with status 0.
    server.ServeUntilSignal();
    spdlog::info("http server stopped");
}

}  // namespace boot
