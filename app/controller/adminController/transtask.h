// The console's translation jobs: one goods item or a whole shop, in one language.
#pragma once

#include "app/form/adminForm/transtask.h"
#include "app/model/context.h"

namespace adminController {

struct transTask {
    // Queues the caller's goods; a goods of another shop answers as a missing one (NO_GOODS_INFO).
    void AddGoodsTrans(model::Context& ctx, const adminForm::AddGoodsTransJobReq& req);
    // Queues the caller's shop; an empty "lang" means every automatically translated view.
    void AddShopTransTask(model::Context& ctx, const adminForm::AddShopTransJobReq& req);
};

}  // namespace adminController
