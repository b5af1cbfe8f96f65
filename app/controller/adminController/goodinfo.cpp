/*
 * Serves the standard categories, their parameters and the removal of one goods' parameter value.
 * Adding or deleting a parameter affects every merchant and so starts with RequireAdministrator,
 * while reading has no such step.
 */
#include "app/controller/adminController/goodinfo.h"

#include "app/controller/adminController/base.h"
#include "app/logic/admin/guard.h"
#include "app/service/admin/goodinfo.h"
#include "app/service/admin/goods.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::StandardCatRes standardCat::List(model::Context& ctx, const adminForm::StandardCatReq&) {
    return {service::admin::Scats().List(ctx)};
}

adminForm::GoodInfoIdRes goodInfo::Add(model::Context& ctx, const adminForm::GoodInfoAddReq& req) {
    // Has to stay ahead of the write: a refusal comes as an exception, since no result is tested
    // here.
    logic::admin::RequireAdministrator(ctx);
    entity::MallGoodInfos row;
    row.InfoId = req.info_id;
    row.Cid = req.cid;
    row.Name = req.name;
    return {service::admin::GoodInfos().Add(ctx, row)};
}

adminForm::GoodInfoListRes goodInfo::List(model::Context& ctx, const adminForm::GoodInfoListReq& req) {
    return {service::admin::GoodInfos().GetAllByCid(ctx, req.cid)};
}

void goodInfo::DeleteOne(model::Context& ctx, const adminForm::GoodInfoDeleteReq& req) {
    logic::admin::RequireAdministrator(ctx);
    service::admin::GoodInfos().DeleteByInfoId(ctx, req.info_id);
}

void goodInfo::ValueDeleteOne(model::Context& ctx, const adminForm::GoodInfoValueDeleteReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto goods = service::admin::Goods().GetOne(ctx, req.good_id);
    // The delete below is given no shop, only the goods and the parameter, so the goods' shop has
    // to be compared first.
    if (goods.shop_id != shopId) throw xerror::NO_PERMISSION_SHOP;
    service::admin::GoodInfoValues().DeleteByGoodIdInfoId(ctx, req.good_id, req.info_id);
}

}  // namespace adminController
