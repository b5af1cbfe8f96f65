/*
 * Queues translation jobs for the shop taken from the caller's context, never from the request,
 * after checking that a goods item belongs to it.
 */
#include "app/controller/adminController/transtask.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/transtask.h"
#include "xerror/xerror.h"

namespace adminController {

void transTask::AddGoodsTrans(model::Context& ctx, const adminForm::AddGoodsTransJobReq& req) {
    const int64_t shopId = GetShopId(ctx);
    // Checked before queuing, so a refused item leaves no job behind.
    if (service::admin::Goods().GetOne(ctx, req.GoodsId).shop_id != shopId) throw xerror::NO_GOODS_INFO;
    service::admin::TransTask().JobAddGood(ctx, shopId, req.GoodsId, req.Lang);
}

void transTask::AddShopTransTask(model::Context& ctx, const adminForm::AddShopTransJobReq& req) {
    service::admin::TransTask().JobAddShop(ctx, GetShopId(ctx), req.Lang);
}

}  // namespace adminController
