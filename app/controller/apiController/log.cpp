#include "app/controller/apiController/log.h"

#include <memory>
#include <string>

#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/controller/adminController/log.h"
#include "app/logic/admin/guard.h"
#include "internal/http/request.h"

namespace apiController {
namespace {

// The request's console caller, when its token passes the console guard's checks, goes into the
// context; the request ends with 61 unless that caller is the administrator.
void RequireConsoleAdministrator(model::Context& ctx) {
    std::string token = ctx.Request ? jwt::GetAuthorization(*ctx.Request) : std::string();
    try {
        ctx.User = std::make_shared<model::Identity>(jwt::ConsoleIdentity(token));
    } catch (const jwt::Refused&) {
        ctx.User.reset();
    }
    if (!logic::admin::IsAdministrator(ctx)) response::EndRequest(ctx, 61, "Not Authorized");
}

}  // namespace

void log::Clear(model::Context& ctx, const apiForm::LogClearReq& req) {
    adminController::log{}.Clear(ctx, req);
}

apiForm::LogListRes log::List(model::Context& ctx, const apiForm::LogListReq& req) {
    RequireConsoleAdministrator(ctx);
    return adminController::log{}.List(ctx, req);
}

void log::Export(model::Context& ctx, const apiForm::LogExportReq& req) {
    RequireConsoleAdministrator(ctx);
    adminController::log{}.Export(ctx, req);
}

}  // namespace apiController
