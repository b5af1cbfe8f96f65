#include "app/controller/mallController/good.h"

#include "app/com/admission/admission.h"
#include "app/controller/mallController/base.h"

namespace mallController {

mallForm::GoodListRes good::List(model::Context& ctx, const mallForm::GoodListReq& req) {
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    int64_t shopId = GetShopId(ctx);
    int64_t viewId = GetShopViewId(ctx, shopId);
    std::string currency = GetCurrency(ctx);
    service::admin::MallListInp in{req.Page.page, req.Page.limit, req.q,
                                   req.cat_id,    req.sort,       req.sub_cat_id};
    auto page = service::admin::Goods().List(ctx, in, viewId, shopId, currency);
    for (auto& g : page.List)
        if (g.Goods.slug.empty()) g.Goods.slug = g.Goods.title;
    return {std::move(page.List), {req.Page.page, req.Page.limit, page.Total}};
}

mallForm::GoodInfoRes good::Info(model::Context& ctx, const mallForm::GoodInfoReq& req) {
    int64_t shopId = GetShopId(ctx);
    int64_t viewId = GetShopViewId(ctx, shopId);
    std::string currency = GetCurrency(ctx);
    return {service::admin::Goods().MallInfoWithCurrency(ctx, req.good_id, viewId, currency, shopId)};
}

mallForm::GoodSameCatRes good::SameCat(model::Context& ctx, const mallForm::GoodSameCatReq& req) {
    std::string currency = GetCurrency(ctx);
    int64_t shopId = GetShopId(ctx);
    int64_t viewId = GetShopViewId(ctx, shopId);
    return {service::admin::Goods().SameCatGoods(ctx, req.cid, req.good_id, shopId, viewId, currency)};
}

}  // namespace mallController
