/*
 * Collects routes, middleware and handlers during setup, then runs each request against them. A
 * group pairs a path prefix with a middleware list, and binding through it hands the router its
 * own copy of that list. Serving looks up the exact path, then the method, and falls back to a
 * static file or a 404 chain; a status handler may replace the output at the end. The calls that
 * add to the table throw once it is frozen, because the serving methods read it without a lock.
 */
#include "internal/http/router.h"

#include <cxxabi.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace http {
namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned because toupper is undefined for negative values, which a plain
    // char above 0x7F can be.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Content types of the static files a console page is made of.
std::string_view ContentTypeOf(const std::filesystem::path& p) {
    static const std::map<std::string, std::string_view, std::less<>> types{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".mjs", "application/javascript"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".pdf", "application/pdf"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    // Only the last suffix counts: "app.min.JS" gives ".js", and a name without a suffix gives an
    // empty string, which ends in the octet-stream fallback.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

}  // namespace

std::string TypeName(const std::type_info& t) {
    int status = 0;
    char* n = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails. The text is copied before the free,
    // since __cxa_demangle returns a malloc'd buffer that the caller owns.
    std::string out = (status == 0 && n) ? n : t.name();
    std::free(n);
    return out;
}

// ---- RouterGroup ------------------------------------------------------------------------

RouterGroup::RouterGroup(Router* router, std::string prefix, std::vector<ChainEntry> middleware)
    : router_(router), prefix_(std::move(prefix)), middleware_(std::move(middleware)) {}

void RouterGroup::Middleware(std::string name, HandlerFunc fn) {
    middleware_.push_back(ChainEntry{std::move(name), std::move(fn)});
}

void RouterGroup::Group(std::string_view prefix, const std::function<void(RouterGroup&)>& fn) {
    // The inner group works on a copy of the middleware, so what it appends never reaches this
    // group. It lives only during the callback; a reference kept longer would dangle.
    RouterGroup inner(router_, Router::JoinPath(prefix_, prefix), middleware_);
    fn(inner);
}

void RouterGroup::Handle(std::string_view method, std::string_view path, HandlerFunc fn) {
    Add(method, path, std::move(fn), RouteInfo{});
}

// Overwrites the group, method, path and middleware names in `info`; its remaining fields pass
// through as given. The method is upper-cased because Serve compares it exactly.
void RouterGroup::Add(std::string_view method, std::string_view path, HandlerFunc fn, RouteInfo info) {
    info.group = prefix_;
    info.method = Upper(method);
    info.path = Router::JoinPath(prefix_, path);
    info.middleware.clear();
    for (const auto& m : middleware_) info.middleware.push_back(m.name);
    router_->AddRoute(std::move(info), middleware_, std::move(fn));
}

// ---- Router -----------------------------------------------------------------------------

Router::Router(std::string serverRoot) {
    if (!serverRoot.empty()) {
        std::error_code ec;
        // Links are resolved here because ServeStatic compares this root, as a text prefix, with
        // resolved file paths.
        auto canon = std::filesystem::weakly_canonical(std::filesystem::absolute(serverRoot, ec), ec);
        serverRoot_ = ec ? serverRoot : canon.string();
    }
    notFound_ = ChainEntry{"notFound", [](Request& r) { r.Reply().SetStatus(404); }};
}

void Router::CheckOpen() const {
    if (frozen_) throw std::logic_error("the route table is complete once the server has started");
}

void Router::Use(std::string name, HandlerFunc fn) {
    CheckOpen();
    global_.push_back(ChainEntry{std::move(name), std::move(fn)});
}

void Router::SetStatusHandler(int status, HandlerFunc fn) {
    CheckOpen();
    status_[status] = std::move(fn);
}

void Router::AfterOutput(std::string name, Hook hook) {
    CheckOpen();
    hooks_.emplace_back(std::move(name), std::move(hook));
}

void Router::Group(std::string_view prefix, const std::function<void(RouterGroup&)>& fn) {
    // Starts without middleware: Serve puts the server-wide list in front of the chain, so Use
    // also reaches routes bound before it.
    RouterGroup g(this, JoinPath("/", prefix), {});
    fn(g);
}

std::string Router::JoinPath(std::string_view prefix, std::string_view path) {
    // The added slash may be one too many and is folded below: "/" and "/" make "///", which
    // becomes "/"; "/admin" and "" make "/admin/", which becomes "/admin".
    std::string joined = std::string(prefix) + "/" + std::string(path);
    std::string out;
    out.reserve(joined.size() + 1);
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void Router::AddRoute(RouteInfo info, std::vector<ChainEntry> middleware, HandlerFunc handler) {
    CheckOpen();
    auto& list = byPath_[info.path];
    for (const Route* r : list) {
        // Only the same method clashes; "GET" and "ALL" may share a path, and Serve then prefers
        // the exact one.
        if (r->info.method == info.method)
            throw std::logic_error("route bound twice: " + info.method + " " + info.path);
    }
    auto route = std::make_unique<Route>();
    route->info = std::move(info);
    route->middleware = std::move(middleware);
    route->handler = ChainEntry{"handler", std::move(handler)};
    // The path index holds plain pointers while routes_ owns the objects. They stay valid when
    // routes_ grows, as only the unique_ptrs move.
    list.push_back(route.get());
    routes_.push_back(std::move(route));
}

std::vector<RouteInfo> Router::Routes() const {
    std::vector<RouteInfo> out;
    out.reserve(routes_.size());
    for (const auto& r : routes_) out.push_back(r->info);
    return out;
}

// False means the reply was not touched, so the caller can still run the 404 chain.
bool Router::ServeStatic(Request& r) const {
    if (serverRoot_.empty() || (r.Method() != "GET" && r.Method() != "HEAD")) return false;
    const std::string& path = r.Path();
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return false;
    // No parent steps, no hidden files or folders.
    std::filesystem::path rel;
    // Starts behind the leading slash. Empty segments are skipped, so "/js//app.js" becomes
    // "js/app.js".
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string seg = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!seg.empty()) {
            if (seg.front() == '.' || seg.find('\\') != std::string::npos) return false;
            rel /= seg;
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    if (rel.empty()) return false;
    std::error_code ec;
    // Does not fail merely because the file is missing; the regular-file check below turns that
    // away, and folders too.
    auto full = std::filesystem::weakly_canonical(std::filesystem::path(serverRoot_) / rel, ec);
    if (ec) return false;
    // A link that leads out of the server root is not followed.
    std::string fs = full.string();
    // The prefix must end at a separator: with root "/srv/www", "/srv/www2/a" matches all 8
    // characters but has '2' at index 8 and is refused.
    if (fs.compare(0, serverRoot_.size(), serverRoot_) != 0 ||
        (fs.size() > serverRoot_.size() && fs[serverRoot_.size()] != '/'))
        return false;
    if (!std::filesystem::is_regular_file(full, ec)) return false;
    r.Reply().ServeFile(fs, ContentTypeOf(full));
    // Files that clients uploaded are served as the type their stored name gives, never as
    // what a browser would guess from their bytes.
    if (path.rfind("/uploads/", 0) == 0) r.Reply().SetHeader("X-Content-Type-Options", "nosniff");
    return true;
}

void Router::ApplyStatusHandler(Request& r) const {
    auto it = status_.find(r.Reply().Status());
    if (it == status_.end()) return;
    r.Reply().ClearBuffer();
    try {
        it->second(r);
    } catch (...) {
        // The handler of the status this may lead to is not looked up again, so a failing status
        // handler cannot loop.
        r.Fail(std::current_exception());
    }
}

void Router::Serve(Request& r) const {
    // Trailing slashes go as in JoinPath, so "/admin/" finds "/admin"; doubled slashes inside the
    // path are not folded here.
    std::string_view path = r.Path();
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const Route* match = nullptr;
    const Route* any = nullptr;
    const Route* first = nullptr;
    if (auto it = byPath_.find(path); it != byPath_.end()) {
        // Scans the whole list so that an exact method wins over "ALL" whatever the binding order.
        for (const Route* route : it->second) {
            if (!first) first = route;
            if (route->info.method == r.Method())
                match = route;
            else if (route->info.method == "ALL")
                any = route;
        }
    }
    if (!match) match = any;

    if (match) {
        r.SetChain(&global_, &match->middleware, &match->handler, &tracer_);
    } else if (first && r.Method() == "OPTIONS") {
        // A preflight for a path bound for other methods: the route's middleware answer it
        // (CORS ends it); no handler runs.
        r.SetChain(&global_, &first->middleware, &notFound_, &tracer_);
    } else if (ServeStatic(r)) {
        // A static file skips the server-wide middleware and the status handler.
        return;
    } else {
        r.SetChain(&global_, nullptr, &notFound_, &tracer_);
    }
    r.Next();

    // A file reply whose file is missing becomes a 404 before the status handler is looked up, so
    // the 404 handler can fill it.
    const std::string& file = r.Reply().FilePath();
    if (!file.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            r.Reply().ClearBuffer();
            r.Reply().SetStatus(404);
        }
    }
    if (!r.Exited()) ApplyStatusHandler(r);
}

void Router::RunHooks(const std::shared_ptr<Request>& r) const {
    if (r->Exited()) return;
    for (const auto& [name, hook] : hooks_) {
        // Caught per hook, so one that throws does not keep the later ones from running.
        try {
            hook(r);
        } catch (const std::exception& e) {
            spdlog::error("after-output hook {}: {}", name, e.what());
        } catch (...) {
            spdlog::error("after-output hook {} failed", name);
        }
    }
}

}  // namespace http

namespace http::detail {

std::string RawDetail(std::string text) {
    // Searching again from the same position ends, because the replacement puts a space after the
    // colon: "a::::b" becomes "a: ::b", then "a: : b".
    for (size_t pos = text.find("::"); pos != std::string::npos; pos = text.find("::", pos))
        text.replace(pos, 2, ": ");
    return text;
}

}  // namespace http::detail
