// The HTTP middleware of the system. Each takes the request and either passes it on with
// r.Next() or answers it (and then does not call Next).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/http/request.h"

namespace model {
class Context;
}

namespace middleware {

// Root group, in this order: Ctx creates the request Context (request id from a valid W3C
// traceparent, else a fresh one); CORS adds the cross-origin headers and answers preflights;
// HandlerResponse turns the handler's result or error into the envelope.
void Ctx(http::Request& r);
void CORS(http::Request& r);
void HandlerResponse(http::Request& r);

// /admin and /mall groups. AdminAuth and MallAuth let the group's login-free paths through,
// verify the token (a console token also against its Redis keys) and put the caller into the
// Context; a refusal is code 61 with a fixed text. AdminURIPermissionCheck lets the
// administrator (role 1), the group root, the login-free paths and the paths every console
// user needs through, and any other path only when the caller's menus reach it (a merchant's
// through its role, a staff sub-account's through its posts); a refusal is code 403
// ("当前用户没有权限" without menus, else "当前API没有权限:" and the request URI).
void AdminAuth(http::Request& r);
void AdminURIPermissionCheck(http::Request& r);
void MallAuth(http::Request& r);

// The console page: after the rest of the chain, a request whose URI begins with "/cp/" is
// answered with <serverRoot>/cp/index.html (status 200).
http::HandlerFunc ConsoleFallback(std::string serverRoot);

// The caller's message locale: the first cookie "vsf-locale" or "admin_locale" (in the
// order sent), else the header "Admin-Locale"; only "zh-CN", "en-US" and "fr-FR" count,
// anything else gives "zh-CN".
std::string GetLocale(const http::Request& r);
std::string GetLocale(const model::Context& ctx);  // "zh-CN" without a request
// The catalogue locale a requested locale text reads in (see context.cpp).
std::string MatchLocale(std::string_view candidate);

// Origins allowed to make credentialed cross-origin requests besides those listed in
// `server.corsAllowOrigins` (a storefront request's shop's registered domains join the storefront
// routes' through this, see boot/server.cpp). Register at start-up, before the server starts; a
// source answers whether it allows the origin for that request.
using OriginSource = std::function<bool(std::string_view origin, const http::Request& r)>;
void AddCorsOriginSource(OriginSource source);
// A source for the requests whose path is `prefix` or lies below it only ("/mall": the
// storefront routes, which the shops' registered domains may call).
void AddCorsOriginSource(std::string prefix, OriginSource source);
// `server.corsAllowOrigins` is read once and then again every second off the request path;
// this reads it now (a file that cannot be read keeps the list read last).
void RefreshCorsOrigins();

}  // namespace middleware
