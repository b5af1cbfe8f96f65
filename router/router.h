// The route groups. Each function opens its group on the root group, appends the group's
// middleware and binds the group's controllers, in binding order:
//
//   #include "internal/http/bind.h"
//   group.bind(&adminController::cNotice::View, &adminController::cNotice::List);
#pragma once

#include <functional>

#include "internal/http/router.h"

namespace model {
class Context;
}

namespace router {

// Further bindings run inside the group after its own controllers (tests and tools).
using More = std::function<void(http::RouterGroup&)>;

// /admin: AdminAuth, then AdminURIPermissionCheck.
void Admin(model::Context& ctx, http::RouterGroup& root, const More& more = {});
// The console's staff sub-account, own-profile, account-administration and department routes,
// bound into a group that authenticates the caller (the /admin group).
void AdminAccounts(http::RouterGroup& group);
// /api: no authentication.
void Api(model::Context& ctx, http::RouterGroup& root, const More& more = {});
// /mall: MallAuth.
void Mall(model::Context& ctx, http::RouterGroup& root, const More& more = {});
// /mall again, without a member: each route belongs to the group that bound it.
void PublicMall(model::Context& ctx, http::RouterGroup& root, const More& more = {});
void Notify(model::Context& ctx, http::RouterGroup& root, const More& more = {});
void Oauth(model::Context& ctx, http::RouterGroup& root, const More& more = {});
void Docs(model::Context& ctx, http::RouterGroup& root, const More& more = {});

}  // namespace router
