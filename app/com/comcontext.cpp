#include "app/com/comcontext.h"

#include "app/model/context.h"
#include "internal/http/request.h"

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

int64_t GetUserId(const http::Request& r) { return r.Context() ? GetUserId(*r.Context()) : 0; }
int64_t GetShopId(const http::Request& r) { return r.Context() ? GetShopId(*r.Context()) : 0; }
int64_t GetSubMemberId(const http::Request& r) { return r.Context() ? GetSubMemberId(*r.Context()) : 0; }
int64_t GetPmemberId(const http::Request& r) { return r.Context() ? GetPmemberId(*r.Context()) : 0; }

}  // namespace comContext
