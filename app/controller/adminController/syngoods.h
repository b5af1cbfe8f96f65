// The console's product-import connections and the import start, in the caller's shop.
#pragma once

#include "app/form/adminForm/syn.h"
#include "app/model/context.h"

namespace adminController {

struct synGoods {
    // api_url must be https to public addresses (REQUEST_PARAMETER_WRONG); then ISyn::Add.
    adminForm::SynConfigSaveRes Save(model::Context& ctx, const adminForm::SynConfigSaveReq& req);
    adminForm::SynConfigListRes List(model::Context& ctx, const adminForm::SynConfigListReq& req);
    void Del(model::Context& ctx, const adminForm::SynConfigDelReq& req);
    // Queues "synchronize_products" with a reference to the caller's token, never the token.
    void Trigger(model::Context& ctx, const adminForm::SynGoodsTriggerReq& req);
};

}  // namespace adminController
