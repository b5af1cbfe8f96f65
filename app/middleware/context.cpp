#include "app/model/context.h"

#include <memory>

#include "app/com/ctxcache/ctxcache.h"
#include "app/middleware/middleware.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"

namespace middleware {
namespace {

bool IsLowerHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The trace id of a W3C traceparent "vv-<32 hex trace id>-<16 hex parent id>-ff"; empty when
// the header is malformed or an id is all zero.
std::string TraceId(std::string_view tp) {
    while (!tp.empty() && (tp.front() == ' ' || tp.front() == '\t')) tp.remove_prefix(1);
    while (!tp.empty() && (tp.back() == ' ' || tp.back() == '\t')) tp.remove_suffix(1);
    if (tp.size() < 55 || tp[2] != '-' || tp[35] != '-' || tp[52] != '-') return {};
    std::string_view version = tp.substr(0, 2), trace = tp.substr(3, 32), parent = tp.substr(36, 16),
                     flags = tp.substr(53, 2);
    if (!IsLowerHex(version) || version == "ff" || !IsLowerHex(trace) || !IsLowerHex(parent) ||
        !IsLowerHex(flags))
        return {};
    if (version == "00" && tp.size() != 55) return {};
    if (tp.size() > 55 && tp[55] != '-') return {};
    if (trace.find_first_not_of('0') == std::string_view::npos) return {};
    if (parent.find_first_not_of('0') == std::string_view::npos) return {};
    return std::string(trace);
}

}  // namespace

void Ctx(http::Request& r) {
    auto ctx = std::make_shared<model::Context>();
    ctx->ReqId = TraceId(r.Header("traceparent"));
    if (ctx->ReqId.empty()) ctx->ReqId = utility::NewReqId();
    ctx->Request = &r;
    r.SetContext(std::move(ctx));
    ctxcache::RequestScope scope;   // the request's steps read the cache's version once
    cfgutil::RequestScope settings;  // and the settings file's
    r.Next();
}

std::string GetLocale(const http::Request& r) {
    std::string_view candidate;
    bool found = false;
    for (const auto& [name, value] : r.Cookies()) {
        if (name == "vsf-locale" || name == "admin_locale") {
            candidate = value;
            found = true;
            break;
        }
    }
    if (!found) candidate = r.Header("Admin-Locale");
    for (const char* l : {"zh-CN", "en-US", "fr-FR"})
        if (candidate == l) return l;
    return "zh-CN";
}

std::string GetLocale(const model::Context& ctx) { return ctx.Request ? GetLocale(*ctx.Request) : "zh-CN"; }

}  // namespace middleware
