#include "app/model/context.h"

#include <openssl/rand.h>

#include <array>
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

// The trace a request runs in: the one its W3C traceparent "vv-<32 hex trace id>-<16 hex parent
// id>-ff" continues, else a new one. `zero`: the header was well formed but its trace id all
// zero, a trace that names nothing.
struct Trace {
    std::string id;  // empty: no trace to continue
    bool zero = false;
};

Trace Traceparent(std::string_view tp) {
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
    if (parent.find_first_not_of('0') == std::string_view::npos) return {};
    if (trace.find_first_not_of('0') == std::string_view::npos) return {{}, true};
    return {std::string(trace)};
}

// A new trace's id: 32 lower-case hexadecimal digits of 16 random bytes (never all zero); the
// base-36 id's digits read as bytes should the generator fail.
std::string NewTraceId() {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char drawn[16] = {0};
    if (RAND_bytes(drawn, sizeof drawn) != 1) {
        const std::string fallback = utility::NewReqId();
        for (size_t i = 0; i < sizeof drawn; ++i)
            drawn[i] = static_cast<unsigned char>(fallback[2 * i] * 31 + fallback[2 * i + 1]);
    }
    bool zero = true;
    for (unsigned char b : drawn) zero = zero && b == 0;
    if (zero) drawn[15] = 1;
    std::string out(32, '0');
    for (size_t i = 0; i < sizeof drawn; ++i) {
        out[2 * i] = kHex[drawn[i] >> 4];
        out[2 * i + 1] = kHex[drawn[i] & 15];
    }
    return out;
}

}  // namespace

// The request id is the trace id in lower-case hex: of a valid W3C traceparent, else of a new
// trace; a trace id of zeros stands for none and takes a fresh base-36 id instead.
void Ctx(http::Request& r) {
    auto ctx = std::make_shared<model::Context>();
    Trace trace = Traceparent(r.Header("traceparent"));
    if (trace.zero) {
        ctx->ReqId = utility::NewReqId();
    } else {
        ctx->ReqId = trace.id.empty() ? NewTraceId() : std::move(trace.id);
    }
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
    return MatchLocale(candidate);
}

// A locale with a catalogue is taken as it is; another of the same language (en-GB, fr-CA, zh-TW,
// any case, "_" or "-") reads in that language's catalogue, and one of a language without a
// catalogue in en-US. Naming none keeps the default, zh-CN.
std::string MatchLocale(std::string_view candidate) {
    static constexpr std::array<std::string_view, 3> kLocales{"zh-CN", "en-US", "fr-FR"};
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto sameText = [&](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i] == '_' ? '-' : a[i];
            if (lower(x) != lower(b[i])) return false;
        }
        return true;
    };
    while (!candidate.empty() && (candidate.front() == ' ' || candidate.front() == '\t')) candidate.remove_prefix(1);
    while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t')) candidate.remove_suffix(1);
    if (candidate.empty()) return "zh-CN";
    for (std::string_view l : kLocales)
        if (sameText(candidate, l)) return std::string(l);
    std::string_view language = candidate.substr(0, candidate.find_first_of("-_"));
    for (std::string_view l : kLocales)
        if (sameText(language, l.substr(0, 2))) return std::string(l);
    return "en-US";
}

std::string GetLocale(const model::Context& ctx) { return ctx.Request ? GetLocale(*ctx.Request) : "zh-CN"; }

}  // namespace middleware
