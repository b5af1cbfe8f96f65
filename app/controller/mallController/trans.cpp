/*
 * Passes a phrase's name, value and language straight to the mall translation service.
 */
#include "app/controller/mallController/trans.h"

#include "app/service/mall/trans.h"

namespace mallController {

void trans::TransAdd(model::Context& ctx, const mallForm::TransAddReq& req) {
    service::mall::Trans().Add(ctx, req.Name, req.Value, req.Lang);
}

}  // namespace mallController
