#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/middleware/middleware.h"
#include "utility/cfgutil/cfgutil.h"

namespace middleware {
namespace {

// The methods the routes answer: GET and POST, HEAD of the static files, OPTIONS of a preflight.
constexpr std::string_view kAllowMethods = "GET,HEAD,POST,OPTIONS";
constexpr std::string_view kAllowHeaders =
    "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";

// The sources with the path prefix they serve ("" for every path).
std::vector<std::pair<std::string, OriginSource>>& Sources() {
    static std::vector<std::pair<std::string, OriginSource>> s;
    return s;
}

bool Below(std::string_view path, std::string_view prefix) {
    return path.starts_with(prefix) && (path.size() == prefix.size() || prefix.empty() ||
                                        prefix.back() == '/' || path[prefix.size()] == '/');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '/')) s.remove_suffix(1);
    return s;
}

// The origins of `server.corsAllowOrigins`, parsed once and kept; a thread of its own reads the
// setting again every second (the configuration reader parses the file again only when it
// changed), so a request only loads the list.
class AllowList {
public:
    static AllowList& Get() {
        static AllowList a;
        return a;
    }

    std::shared_ptr<const std::vector<std::string>> Origins() {
        std::call_once(started_, [this] {
            Refresh();
            thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
        });
        return origins_.load();
    }

    void Refresh() {
        try {
            auto list = std::make_shared<std::vector<std::string>>();
            for (const auto& allowed : cfgutil::GetStrings("server.corsAllowOrigins"))
                if (auto o = Trim(allowed); !o.empty()) list->emplace_back(o);
            origins_.store(std::move(list));
        } catch (const cfgutil::ConfigError& e) {
            // An unreadable file (being rewritten, a typo): the last list read stays.
            if (!warned_.exchange(true)) spdlog::warn("CORS: keeping the last allowed origins: {}", e.what());
            return;
        }
        warned_ = false;
    }

private:
    AllowList() : origins_(std::make_shared<const std::vector<std::string>>()) {}

    void Run(std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lk(mu);
        while (!cv.wait_for(lk, stop, std::chrono::seconds(1), [] { return false; })) {
            if (stop.stop_requested()) return;
            Refresh();
        }
    }

    std::atomic<std::shared_ptr<const std::vector<std::string>>> origins_;
    std::atomic<bool> warned_{false};
    std::once_flag started_;
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

bool OriginAllowed(std::string_view origin, const http::Request& r) {
    const std::string_view path = r.Path();
    origin = Trim(origin);
    if (origin.empty() || origin == "null") return false;
    for (const auto& allowed : *AllowList::Get().Origins())
        if (http::EqualsIgnoreCase(allowed, origin)) return true;
    for (const auto& [prefix, source] : Sources()) {
        if (!source || !Below(path, prefix)) continue;
        try {
            if (source(origin, r)) return true;
        } catch (const std::exception& e) {
            // A source that cannot answer (its database away) allows nothing.
            spdlog::warn("CORS: the origin {} could not be checked: {}", origin, e.what());
        }
    }
    return false;
}

// The default allowed headers followed by those a preflight asks for that are not already in.
std::string AllowHeaders(const http::Request& r) {
    std::string out(kAllowHeaders);
    for (std::string_view line : r.HeaderValues("Access-Control-Request-Headers")) {
        while (!line.empty()) {
            size_t comma = line.find(',');
            std::string_view h = Trim(line.substr(0, comma));
            bool known = h.empty();
            for (size_t pos = 0; !known && pos < out.size();) {
                size_t end = out.find(',', pos);
                if (end == std::string::npos) end = out.size();
                known = http::EqualsIgnoreCase(std::string_view(out).substr(pos, end - pos), h);
                pos = end + 1;
            }
            if (!known) {
                out += ',';
                out += h;
            }
            if (comma == std::string_view::npos) break;
            line.remove_prefix(comma + 1);
        }
    }
    return out;
}

}  // namespace

void AddCorsOriginSource(OriginSource source) { Sources().emplace_back("", std::move(source)); }

void AddCorsOriginSource(std::string prefix, OriginSource source) {
    Sources().emplace_back(std::move(prefix), std::move(source));
}

void RefreshCorsOrigins() { AllowList::Get().Refresh(); }

// Credentialed cross-origin access is granted only to listed origins: the request's Origin
// is reflected when it is allowed, and nothing grants access otherwise.
void CORS(http::Request& r) {
    http::Response& rep = r.Reply();
    rep.AddHeader("Vary", "Origin");
    std::string_view origin = r.Header("Origin");
    if (!origin.empty() && OriginAllowed(origin, r)) {
        rep.SetHeader("Access-Control-Allow-Origin", origin);
        rep.SetHeader("Access-Control-Allow-Credentials", "true");
    }
    rep.SetHeader("Access-Control-Max-Age", "3628800");
    rep.SetHeader("Access-Control-Allow-Methods", kAllowMethods);
    rep.SetHeader("Access-Control-Allow-Headers", AllowHeaders(r));
    if (r.Method() == "OPTIONS") {
        rep.ClearBuffer();
        rep.SetStatus(200);
        r.ExitAll();
        return;
    }
    r.Next();
}

}  // namespace middleware
