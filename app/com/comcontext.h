// Reading the request context and the caller's identity (0 when there is no context or no
// logged-in caller, as in scheduled jobs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {
class Request;
}
namespace model {
class Context;
}

namespace comContext {

// The request's Context, or nullptr outside the root group.
model::Context* Get(const http::Request& r);

int64_t GetUserId(const model::Context& ctx);       // Identity.Id (a staff sub-account: its merchant)
int64_t GetShopId(const model::Context& ctx);       // Identity.ShopId
int64_t GetSubMemberId(const model::Context& ctx);  // Identity.SubMemberId
int64_t GetPmemberId(const model::Context& ctx);    // Identity.PmemberId

// The first cookie of that name as sent (later ones never count); none without a request.
std::optional<std::string> FirstCookie(const model::Context& ctx, std::string_view name);
// The storefront shop of the request: the shop of the host in its first "domain" cookie
// (decoded as a query component); 0 without a request, a cookie or such a shop. Never ends
// the request (logic that needs the shop when there may be none).
int64_t GetMallShopId(model::Context& ctx);

int64_t GetUserId(const http::Request& r);
int64_t GetShopId(const http::Request& r);
int64_t GetSubMemberId(const http::Request& r);
int64_t GetPmemberId(const http::Request& r);

}  // namespace comContext
