/*
 * Guards that load a goods or a view and throw when it belongs to another shop, so a caller can
 * run them before it writes. RequireShopGoods offers the same ownership check to callers outside
 * this namespace and drops the goods it loaded.
 */
#include "app/logic/admin/sku/goods.h"

#include "app/service/admin/goods.h"
#include "app/service/admin/skuprops.h"
#include "app/service/mall/shopview.h"
#include "xerror/xerror.h"

namespace logic::admin::skucheck {

model::GoodDetail Goods(model::Context& ctx, int64_t goodId) { return service::admin::Goods().GetOne(ctx, goodId); }

model::GoodDetail ShopGoods(model::Context& ctx, int64_t goodId, int64_t shopId) {
    auto g = Goods(ctx, goodId);
    if (g.shop_id != shopId) throw xerror::NO_PERMISSION_SHOP;
    return g;
}

void ViewOfShop(model::Context& ctx, int64_t viewId, int64_t shopId) {
    auto view = service::mall::ShopView().GetOne(ctx, viewId);
    if (view.ShopId != shopId) throw xerror::VIEW_ERROR;
}

}  // namespace logic::admin::skucheck

namespace service::admin {

void RequireShopGoods(model::Context& ctx, int64_t goodId, int64_t shopId) {
    logic::admin::skucheck::ShopGoods(ctx, goodId, shopId);
}

}  // namespace service::admin
