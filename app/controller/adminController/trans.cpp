/*
 * Passes the name, value and language of a reported phrase to the translation service unchanged.
 */
#include "app/controller/adminController/trans.h"

#include "app/service/admin/trans.h"

namespace adminController {

void trans::TransAdd(model::Context& ctx, const adminForm::TransAddReq& req) {
    service::admin::Trans().Add(ctx, req.Name, req.Value, req.Lang);
}

}  // namespace adminController
