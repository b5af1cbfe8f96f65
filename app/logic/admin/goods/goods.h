// sGoods and sGoodsSub: goods over mall_goods and their per-view copies over mall_goods_sub.
#pragma once

#include "app/service/admin/goods.h"

namespace logic::admin {

class sGoods : public service::admin::IGoods {
public:
    model::GoodDetail GetOne(model::Context& ctx, int64_t goodId) override;
};

class sGoodsSub : public service::admin::IGoodsSub {
public:
    std::optional<model::GoodDetail> GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    std::vector<model::GoodDetail> GetByGoodIds(model::Context& ctx, const std::vector<int64_t>& goodIds,
                                                int64_t viewId) override;
};

}  // namespace logic::admin
