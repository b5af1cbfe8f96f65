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
// Context; a refusal is code 61 with a fixed text. AdminURIPermissionCheck, for now, lets only
// the administrator (role 1), the group root and the login-free paths through and answers
// every other call with 403 "当前用户没有权限".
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

// Origins allowed to make credentialed cross-origin requests besides those listed in
// `server.corsAllowOrigins` (the shops' registered domains join through this). Register at
// start-up, before the server starts; a source answers whether it allows the origin.
using OriginSource = std::function<bool(std::string_view origin)>;
void AddCorsOriginSource(OriginSource source);

}  // namespace middleware
