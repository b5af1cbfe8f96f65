/*
 * Gives the controllers the caller's ids and role. Ids come from the request context and pass
 * through one check for 0; role questions go to the admin guard.
 */
#include "app/controller/adminController/base.h"

#include "app/com/comcontext.h"
#include "app/com/response.h"
#include "app/logic/admin/guard.h"
#include "app/model/context.h"

namespace adminController {
namespace {

int64_t Required(model::Context& ctx, int64_t value) {
    // Only 0 counts as missing. A caller of this function therefore never has to test for it.
    if (value == 0) response::EndRequest(ctx, 61, "Not Authorized");
    return value;
}

}  // namespace

int64_t GetUserId(model::Context& ctx) { return Required(ctx, comContext::GetUserId(ctx)); }
int64_t GetShopId(model::Context& ctx) { return Required(ctx, comContext::GetShopId(ctx)); }
bool IsAdmin(const model::Context& ctx) { return logic::admin::IsAdministrator(ctx); }
void RequireAdmin(const model::Context& ctx) { logic::admin::RequireAdministrator(ctx); }

}  // namespace adminController
