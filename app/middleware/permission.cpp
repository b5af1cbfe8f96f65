#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/com/comcontext.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/model/response.h"
#include "app/service/admin/menu.h"
#include "app/utils/auth.h"
#include "xerror/plain.h"

namespace middleware {
namespace {

constexpr int64_t kNoPermission = 403;

// Paths every console user needs, whatever its menus.
constexpr std::array<std::string_view, 21> kAlwaysAllowed{
    "/admin/member/info",        "/admin/role/dynamic",
    "/admin/member/profile",     "/admin/member/update_profile",
    "/admin/member/update_pwd",  "/admin/member/update_avatar",
    "/admin/shop/list",          "/admin/shop/view/list",
    "/admin/tongji/order-data",  "/admin/tongji/real-time-data",
    "/admin/tongji/goods-sales", "/admin/tongji/user-buy",
    "/admin/tongji/order-money", "/admin/tongji/goods-num",
    "/admin/dict/attribute",     "/admin/google/submit",
    "/admin/google/search",      "/admin/google/urlindex",
    "/admin/google/list",        "/admin/google/add",
    "/admin/shop/info",
};

// The refusal is written as the envelope itself, with an empty request id; the request log
// records it as the request's reply (with the request's id), code and message. `text` is a
// catalogue key ("%s" for each argument).
void Refuse(http::Request& r, std::string_view text, const std::vector<std::string>& args = {}) {
    auto env = std::make_shared<model::Response>();
    env->Code = kNoPermission;
    env->Message = xerror::Localize(GetLocale(r), text, args);
    env->Timestamp = static_cast<int64_t>(std::time(nullptr));
    http::Response& rep = r.Reply();
    rep.ClearBuffer();
    rep.SetHeader("Content-Type", "application/json");
    rep.Write(rec::ToJson(*env).dump(-1, ' ', false, rec::Json::error_handler_t::replace));
    if (model::Context* ctx = r.Context()) {
        env->ReqId = ctx->ReqId;
        ctx->ComResponse = std::move(env);
    }
}

int64_t RoleOf(const http::Request& r) {
    if (const std::any* v = r.Var("ROLE_ID")) {
        if (const int64_t* p = std::any_cast<int64_t>(v)) return *p;
    }
    return 0;
}

}  // namespace

void AdminURIPermissionCheck(http::Request& r) {
    if (RoleOf(r) == 1) {
        r.Next();
        return;
    }
    const std::string& uri = r.RequestURI();
    if (uri.empty() || uri.front() != '/') {
        Refuse(r, "当前用户没有权限");
        return;
    }
    std::string path = r.Path();
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.size() <= 6) {
        r.Next();
        return;
    }
    model::Context* ctx = r.Context();
    if (!ctx) {
        Refuse(r, "当前用户没有权限");
        return;
    }
    std::optional<std::vector<std::string>> allowed;
    bool exempt = false;
    try {
        exempt = utils::auth::IsExceptLogin(*ctx, std::string_view(path).substr(6));
        if (!exempt)
            allowed = service::admin::Menu().AllowedPaths(*ctx, RoleOf(r), comContext::GetSubMemberId(*ctx),
                                                          comContext::GetUserId(*ctx));
    } catch (const std::exception&) {
        // A lookup that failed says nothing about the caller's rights: its error (the database
        // or Redis away is 2600), written by the reply middleware, never "no permission".
        r.SetError(std::current_exception());
        return;
    }
    if (exempt) {
        r.Next();
        return;
    }
    if (!allowed) {
        Refuse(r, "当前用户没有权限");
        return;
    }
    bool pass = std::find(kAlwaysAllowed.begin(), kAlwaysAllowed.end(), path) != kAlwaysAllowed.end() ||
                std::find(allowed->begin(), allowed->end(), path) != allowed->end();
    if (!pass) {
        Refuse(r, "当前API没有权限:%s", {uri});
        return;
    }
    r.Next();
}

}  // namespace middleware
