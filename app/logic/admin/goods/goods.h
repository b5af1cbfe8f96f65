// sGoods and sGoodsSub: goods over mall_goods and their per-view copies over mall_goods_sub.
#pragma once

#include "app/service/admin/goods.h"

namespace logic::admin {

class sGoods : public service::admin::IGoods {
public:
    model::GoodDetail GetOne(model::Context& ctx, int64_t goodId) override;
    service::admin::MallGoodAndSkusInfo MallInfo(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    service::admin::MallGoodAndSkusInfo MallInfoWithCurrency(model::Context& ctx, int64_t goodId, int64_t viewId,
                                                             const std::string& currency, int64_t shopId) override;
    service::admin::GoodsPage List(model::Context& ctx, const service::admin::MallListInp& in, int64_t viewId,
                                   int64_t shopId, const std::string& currency) override;
    std::vector<service::admin::GoodListContent> SameCatGoods(model::Context& ctx, int64_t cid, int64_t goodId,
                                                              int64_t shopId, int64_t viewId,
                                                              const std::string& currency) override;
};

class sGoodsSub : public service::admin::IGoodsSub {
public:
    std::optional<model::GoodDetail> GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    std::vector<model::GoodDetail> GetByGoodIds(model::Context& ctx, const std::vector<int64_t>& goodIds,
                                                int64_t viewId) override;
};

// A price of the shop's quote currency shown in a currency of that rate: price × rate in
// decimal arithmetic, rounded half away from zero to 2 places (19.99 at 7.1234 is 142.4).
double ShownPrice(double price, double rate);

}  // namespace logic::admin
