#include <vector>

#include "app/middleware/middleware.h"
#include "utility/cfgutil/cfgutil.h"

namespace middleware {
namespace {

constexpr std::string_view kAllowHeaders =
    "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";

std::vector<OriginSource>& Sources() {
    static std::vector<OriginSource> s;
    return s;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '/')) s.remove_suffix(1);
    return s;
}

bool OriginAllowed(std::string_view origin) {
    origin = Trim(origin);
    if (origin.empty() || origin == "null") return false;
    try {
        for (const auto& allowed : cfgutil::GetStrings("server.corsAllowOrigins"))
            if (http::EqualsIgnoreCase(Trim(allowed), origin)) return true;
    } catch (const cfgutil::ConfigError&) {
        // No readable configuration: only the registered sources decide.
    }
    for (const auto& source : Sources())
        if (source && source(origin)) return true;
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

void AddCorsOriginSource(OriginSource source) { Sources().push_back(std::move(source)); }

// Credentialed cross-origin access is granted only to listed origins: the request's Origin
// is reflected when it is allowed, and nothing grants access otherwise.
void CORS(http::Request& r) {
    http::Response& rep = r.Reply();
    rep.AddHeader("Vary", "Origin");
    std::string_view origin = r.Header("Origin");
    if (!origin.empty() && OriginAllowed(origin)) {
        rep.SetHeader("Access-Control-Allow-Origin", origin);
        rep.SetHeader("Access-Control-Allow-Credentials", "true");
    }
    rep.SetHeader("Access-Control-Max-Age", "3628800");
    rep.SetHeader("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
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
