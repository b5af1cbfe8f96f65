// What every storefront controller reads about its request: the shop, view, locale and
// currency the client chose with its cookies ("domain", "vsf-locale", "vsf-currency"; the
// first occurrence of a name counts), and the logged-in member. Nothing is remembered: each
// call reads the cookies again and repeats its look-ups.
//
// GetDomain, GetShopId and GetUserId end the request themselves when they cannot answer
// (response::EndRequest: the message in the caller's locale, HTTP status 200, no handler code
// runs after them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/model/entity/mall_skus.h"

namespace model {
class Context;
}

namespace mallController {

// The first "domain" cookie as sent; none or empty ends the request with 2000 "no_url_find".
std::string GetDomain(model::Context& ctx);
// The shop of the visited domain (decoded as a query component; a malformed escape empties
// it); no such shop ends the request with 2000 "no_shop_find". A failed look-up throws its coded
// error (SERVICE_BUSY when the database cannot be reached).
int64_t GetShopId(model::Context& ctx);
// The first "vsf-locale" cookie as sent, else "".
std::string GetLocale(model::Context& ctx);
// The shop's view in the "vsf-locale" language; 0 for the default view, an unknown language
// or no cookie (the shop is resolved first, and may end the request).
int64_t GetViewId(model::Context& ctx);
// The view GetViewId answers; none, without a reply or a log line, where GetViewId would end
// the request or throw.
std::optional<int64_t> FindViewId(model::Context& ctx);
// The same for a shop the caller has already resolved with GetShopId (one look-up less).
int64_t GetShopViewId(model::Context& ctx, int64_t shopId);
// The first "vsf-currency" cookie when it is one of the configured view currencies:
// NO_TRANSACTION_CURRENCY without the cookie, SUPPORTED_CURRENCY_NO_SET when the setting
// cannot be read, QUOTE_CURRENCY_WRONG for any other value (thrown, not written).
std::string GetCurrency(model::Context& ctx);
// The logged-in member; none ends the request with 61 "Not Authorized".
int64_t GetUserId(model::Context& ctx);
// The member of the request's storefront token where the route asks for none: nothing without
// a token or for one the storefront guard would refuse; a token store out of reach throws
// UNKNOWN_ERROR (2203).
std::optional<int64_t> TokenUserId(model::Context& ctx);

// The SKU a storefront request names; NO_SKU_INFO when it cannot be read.
entity::MallSkus GetSku(model::Context& ctx, int64_t skuId);

}  // namespace mallController
