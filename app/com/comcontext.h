// Reading the request context and the caller's identity (0 when there is no context or no
// logged-in caller, as in scheduled jobs).
#pragma once

#include <cstdint>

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

int64_t GetUserId(const http::Request& r);
int64_t GetShopId(const http::Request& r);
int64_t GetSubMemberId(const http::Request& r);
int64_t GetPmemberId(const http::Request& r);

}  // namespace comContext
