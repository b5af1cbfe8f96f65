#include "app/controller/mallController/good.h"

#include "app/com/ctxcache/ctxcache.h"
#include "app/com/response.h"
#include "app/controller/mallController/base.h"
#include "utility/record/record_json.h"

namespace mallController {

mallForm::GoodListRes good::List(model::Context& ctx, const mallForm::GoodListReq& req) {
    int64_t shopId = GetShopId(ctx);
    int64_t viewId = GetShopViewId(ctx, shopId);
    std::string currency = GetCurrency(ctx);
    mallForm::GoodListRes res;
    // The reply is kept as its bytes under every field that makes it, while the catalogue and the
    // shop's settings (its rates) stay as they were: a warm page is one look-up, neither read
    // nor encoded again.
    auto written = ctxcache::BothThrough<std::shared_ptr<const std::string>>(
        ctx, "goods-list-reply",
        {std::to_string(shopId), std::to_string(viewId), std::to_string(req.Page.page),
         std::to_string(req.Page.limit), std::to_string(req.cat_id), std::to_string(req.sub_cat_id),
         std::to_string(req.sort.size()) + ":" + req.sort, currency, req.q},  // only the last part is free text
        [&] {
            service::admin::MallListInp in{req.Page.page, req.Page.limit, req.q,
                                           req.cat_id,    req.sort,       req.sub_cat_id};
            auto page = service::admin::Goods().List(ctx, in, viewId, shopId, currency);
            for (auto& g : page.List)
                if (g.Goods.slug.empty()) g.Goods.slug = g.Goods.title;
            res = {std::move(page.List), {req.Page.page, req.Page.limit, page.Total}, nullptr};
            return response::WriteData(rec::ToJson(res));
        },
        [](const std::shared_ptr<const std::string>& w) { return w != nullptr; });
    if (written) return {{}, {}, std::move(written)};
    return res;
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
