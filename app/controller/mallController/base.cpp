/*
 * Turns the cookies and token of a storefront request into the values its controllers work with.
 * The calls build on each other: GetViewId needs GetShopId, which needs GetDomain, and either of
 * these may end the request on the way. FindViewId and TokenUserId serve callers that can go on
 * without an answer. EndRequest does not return, so the code after such a check relies on the
 * value being there.
 */
#include "app/controller/mallController/base.h"

#include <exception>
#include <optional>
#include <string_view>

#include "app/com/comcontext.h"
#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/model/context.h"
#include "app/service/admin/config.h"
#include "app/service/admin/viewcurrency.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/admin/skus.h"
#include "app/service/mall/shopview.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// Shared by both domain failures; only the message tells a missing cookie from an unknown shop.
constexpr int64_t kNoShop = 2000;

using comContext::FirstCookie;

}  // namespace

std::string GetDomain(model::Context& ctx) {
    auto domain = FirstCookie(ctx, "domain");
    if (!domain || domain->empty()) response::EndRequest(ctx, kNoShop, "no_url_find");
    return *domain;
}

int64_t GetShopId(model::Context& ctx) {
    // Cookies arrive escaped: "a%3A80" is looked up as "a:80". A malformed escape is looked up as
    // the empty domain.
    std::string domain = http::UrlDecodeStrict(GetDomain(ctx), true).value_or("");
    // Only the database's "no row" is a missing shop; a failed look-up is answered as the
    // failure it is (busy while the database is away).
    std::optional<entity::MallShopDomain> row = service::admin::Shopdomain().One(ctx, domain);
    if (!row) utility::Info("no_shop_find 域名没有找到对应的店铺： " + domain);
    if (row && row->ShopId > 0) return row->ShopId;
    response::EndRequest(ctx, kNoShop, "no_shop_find");
}

std::string GetLocale(model::Context& ctx) { return FirstCookie(ctx, "vsf-locale").value_or(""); }

int64_t GetViewId(model::Context& ctx) { return GetShopViewId(ctx, GetShopId(ctx)); }

std::optional<int64_t> FindViewId(model::Context& ctx) {
    // GetDomain and GetShopId are not reused here, because they would end the request where this
    // function has to answer none.
    auto domain = FirstCookie(ctx, "domain");
    if (!domain || domain->empty()) return std::nullopt;
    try {
        auto row = service::admin::Shopdomain().One(ctx, http::UrlDecodeStrict(*domain, true).value_or(""));
        if (!row || row->ShopId <= 0) return std::nullopt;
        return GetShopViewId(ctx, row->ShopId);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int64_t GetShopViewId(model::Context& ctx, int64_t shopId) {
    auto locale = FirstCookie(ctx, "vsf-locale");
    if (!locale) return 0;
    // A failed look-up also falls back to 0, so a view that cannot be read does not stop the
    // request.
    try {
        entity::MallShopView view = service::mall::ShopView().GetByLanguage(ctx, shopId, *locale);
        // The default view is answered as 0 whatever its own id: a default view 12 gives 0,
        // another view 13 gives 13.
        return view.IsDefault == 1 ? 0 : view.ViewId;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string GetCurrency(model::Context& ctx) {
    auto currency = FirstCookie(ctx, "vsf-currency");
    // Only an absent cookie is refused here; an empty one goes on to the check against the
    // configured currencies.
    if (!currency) throw xerror::NO_TRANSACTION_CURRENCY;
    return service::admin::RequireViewCurrency(ctx, std::string(*currency));
}

int64_t GetUserId(model::Context& ctx) {
    if (!ctx.User || ctx.User->Id == 0) response::EndRequest(ctx, 61, "Not Authorized");
    return ctx.User->Id;
}

std::optional<int64_t> TokenUserId(model::Context& ctx) {
    // A member already set on the context wins, and the token is then not looked at.
    if (ctx.User && ctx.User->Id != 0) return ctx.User->Id;
    if (!ctx.Request) return std::nullopt;
    const std::string token = jwt::GetAuthorization(*ctx.Request);
    if (token.empty()) return std::nullopt;
    // Only jwt::Refused means no member. Other exceptions pass through, so a token store that is
    // down is not mistaken for a guest.
    try {
        int64_t id = jwt::MallIdentity(token).Id;
        if (id == 0) return std::nullopt;
        return id;
    } catch (const jwt::Refused&) {
        return std::nullopt;
    }
}

entity::MallSkus GetSku(model::Context& ctx, int64_t skuId) {
    try {
        return service::admin::Skus().GetBySkuId(ctx, skuId);
    } catch (const std::exception&) {
        // No return follows this call, so it has to leave by throwing.
        xerror::MissingIfNone(xerror::NO_SKU_INFO);
    }
}

}  // namespace mallController
