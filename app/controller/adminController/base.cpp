#include "app/controller/adminController/base.h"

#include "app/com/comcontext.h"
#include "app/com/response.h"
#include "app/model/context.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

int64_t Required(model::Context& ctx, int64_t value) {
    if (value == 0) response::EndRequest(ctx, 61, "Not Authorized");
    return value;
}

}  // namespace

int64_t GetUserId(model::Context& ctx) { return Required(ctx, comContext::GetUserId(ctx)); }
int64_t GetShopId(model::Context& ctx) { return Required(ctx, comContext::GetShopId(ctx)); }
bool IsAdmin(const model::Context& ctx) { return ctx.User && ctx.User->Role == 1; }
void RequireAdmin(const model::Context& ctx) {
    if (!IsAdmin(ctx) || ctx.User->SubMemberId > 0) throw xerror::NO_PERMISSION;
}

}  // namespace adminController
