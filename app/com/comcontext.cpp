/*
 * Reads the caller's ids from the context's User and finds the storefront shop from a cookie. The
 * four id getters share FromUser, which turns a missing user into 0, and their Request forms add
 * the check for a missing context. GetMallShopId works from the cookie's host instead, looking it
 * up through the shop domain service.
 */
#include "app/com/comcontext.h"

#include "app/model/context.h"
#include "app/service/admin/shopdomain.h"
#include "internal/http/request.h"
#include "xerror/xerror.h"

namespace comContext {
namespace {

template <class F>
int64_t FromUser(const model::Context* ctx, F field) {
    return ctx && ctx->User ? field(*ctx->User) : 0;
}

}  // namespace

model::Context* Get(const http::Request& r) { return r.Context(); }

int64_t GetUserId(const model::Context& ctx) {
    return FromUser(&ctx, [](const model::Identity& u) { return u.Id; });
}
int64_t GetShopId(const model::Context& ctx) {
    return FromUser(&ctx, [](const model::Identity& u) { return u.ShopId; });
}
int64_t GetSubMemberId(const model::Context& ctx) {
    return FromUser(&ctx, [](const model::Identity& u) { return u.SubMemberId; });
}
int64_t GetPmemberId(const model::Context& ctx) {
    return FromUser(&ctx, [](const model::Identity& u) { return u.PmemberId; });
}

std::optional<std::string> FirstCookie(const model::Context& ctx, std::string_view name) {
    if (!ctx.Request) return std::nullopt;
    for (const auto& [k, v] : ctx.Request->Cookies())
        if (k == name) return v;
    return std::nullopt;
}

int64_t GetMallShopId(model::Context& ctx) {
    auto domain = FirstCookie(ctx, "domain");
    if (!domain || domain->empty()) return 0;
    // A value that does not decode becomes an empty host, which is still looked up.
    std::string host = http::UrlDecodeStrict(*domain, true).value_or("");
    try {
        auto row = service::admin::Shopdomain().One(ctx, host);
        // No row and a row whose ShopId is not positive both count as no shop.
        return row && row->ShopId > 0 ? row->ShopId : 0;
    } catch (const xerror::Error&) {
        return 0;
    }
}

int64_t GetUserId(const http::Request& r) { return r.Context() ? GetUserId(*r.Context()) : 0; }
int64_t GetShopId(const http::Request& r) { return r.Context() ? GetShopId(*r.Context()) : 0; }
int64_t GetSubMemberId(const http::Request& r) { return r.Context() ? GetSubMemberId(*r.Context()) : 0; }
int64_t GetPmemberId(const http::Request& r) { return r.Context() ? GetPmemberId(*r.Context()) : 0; }

}  // namespace comContext
