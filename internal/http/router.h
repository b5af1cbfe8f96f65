// Route groups, the route table and how one request runs through its chain. No Beast here.
//
//   router.Group("/", [](http::RouterGroup& g) {
//       g.Middleware("Ctx", middleware::Ctx);
//       g.ALL("/", Greeting);
//       g.Group("/admin", [](http::RouterGroup& admin) {
//           admin.Middleware("AdminAuth", middleware::AdminAuth);
//           admin.bind(&notice::View, &notice::List);   // see bind.h
//       });
//   });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/describe.h"
#include "internal/http/request.h"
#include "utility/record/record.h"

namespace http {

// One bound route, as the API document generator and the route import see it.
struct RouteInfo {
    std::string group;                    // prefix of the group that bound it ("/admin"; "/" for the root)
    std::string method;                   // "GET", "POST", ... or "ALL"
    std::string path;                     // the full path ("/admin/notice/view")
    std::vector<std::string> middleware;  // the group's middleware names, in order
    // The declaration of the request record; null for a plain request function.
    const rec::Route* route = nullptr;
    const TypeDesc* request = nullptr;   // the request record; null for a plain request function
    const TypeDesc* response = nullptr;  // the response record; null when the handler returns nothing
};

class Router;

class RouterGroup {
public:
    RouterGroup(Router* router, std::string prefix, std::vector<ChainEntry> middleware);

    const std::string& Prefix() const { return prefix_; }

    // Appends a middleware; routes bound afterwards (here and in groups opened afterwards)
    // run it after the ones appended before.
    void Middleware(std::string name, HandlerFunc fn);

    // Opens an inner group: it inherits this group's middleware and appends its own.
    void Group(std::string_view prefix, const std::function<void(RouterGroup&)>& fn);

    // A plain request function for one method ("GET", ...) or every method ("ALL").
    void Handle(std::string_view method, std::string_view path, HandlerFunc fn);
    void ALL(std::string_view path, HandlerFunc fn) { Handle("ALL", path, std::move(fn)); }

    // Binds controller methods `Res C::M(model::Context&, const Req&)` (or functions of that
    // shape) at the path and method of `Req::route`; defined in bind.h.
    template <class... F>
    void bind(F... handlers);

    // Registers a handler with its description (used by bind).
    void Add(std::string_view method, std::string_view path, HandlerFunc fn, RouteInfo info);

private:
    Router* router_;
    std::string prefix_;
    std::vector<ChainEntry> middleware_;
};

class Router {
public:
    // `serverRoot`: the folder of static files (empty: none are served).
    explicit Router(std::string serverRoot = {});

    // Server-wide middleware: runs for every request that reaches a chain, also for paths
    // without a route (before the 404), in the order added.
    void Use(std::string name, HandlerFunc fn);
    // Runs when a request ends with this status; its output replaces the body.
    void SetStatusHandler(int status, HandlerFunc fn);
    // Runs after the reply has been written, for every request except those ended as a whole
    // (ExitAll) and those refused before they were read (a body over the size limit). Runs on
    // a worker thread; the request (and its context) stays alive as long as the hook holds it.
    using Hook = std::function<void(const std::shared_ptr<Request>&)>;
    void AfterOutput(std::string name, Hook hook);
    // Called with each chain entry's name as the request enters it (tests and debugging).
    void SetTracer(Request::Tracer tracer) { tracer_ = std::move(tracer); }

    // Opens a group at `prefix` (the root group is "/").
    void Group(std::string_view prefix, const std::function<void(RouterGroup&)>& fn);

    // Every bound route, in binding order.
    std::vector<RouteInfo> Routes() const;

    // After this, adding routes or handlers is a programming error (the server calls it when
    // it starts; the table is read without locks afterwards).
    void Freeze() { frozen_ = true; }

    // Runs one request: the route's chain (or the server-wide middleware and a 404 when no
    // route matches, or a static file), then the status handler.
    void Serve(Request& r) const;
    // Runs the after-output hooks of a request.
    void RunHooks(const std::shared_ptr<Request>& r) const;
    bool HasHooks() const { return !hooks_.empty(); }

    void AddRoute(RouteInfo info, std::vector<ChainEntry> middleware, HandlerFunc handler);

    // "/a/" + "/b" → "/a/b"; doubled slashes folded, trailing slash dropped ("/" stays).
    static std::string JoinPath(std::string_view prefix, std::string_view path);

private:
    struct Route {
        RouteInfo info;
        std::vector<ChainEntry> middleware;
        ChainEntry handler;
    };
    void CheckOpen() const;
    bool ServeStatic(Request& r) const;
    void ApplyStatusHandler(Request& r) const;

    std::string serverRoot_;  // canonical, empty when none
    std::vector<ChainEntry> global_;
    std::map<int, HandlerFunc> status_;
    std::vector<std::pair<std::string, Hook>> hooks_;
    Request::Tracer tracer_;
    std::vector<std::unique_ptr<Route>> routes_;  // binding order
    std::map<std::string, std::vector<const Route*>, std::less<>> byPath_;
    ChainEntry notFound_;
    bool frozen_ = false;
};

// The standard reason phrase of a status ("Not Found"); "Unknown" for others.
std::string_view ReasonPhrase(int status);

}  // namespace http
