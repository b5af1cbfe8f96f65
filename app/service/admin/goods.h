// IGoods: a shop's goods; IGoodsSub: the per-view copies of their texts and images.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/context.h"

namespace service::admin {

class IGoods {
public:
    virtual ~IGoods() = default;
    // The base row (view_id 0); NO_GOODS_INFO when there is none, read failures coded.
    virtual model::GoodDetail GetOne(model::Context& ctx, int64_t goodId) = 0;
};

class IGoodsSub {
public:
    virtual ~IGoodsSub() = default;
    // The copy of the goods in the view, or none; read failures coded.
    virtual std::optional<model::GoodDetail> GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // The copies of those goods in the view; NO_DATA when there is none, read failures coded.
    virtual std::vector<model::GoodDetail> GetByGoodIds(model::Context& ctx,
                                                        const std::vector<int64_t>& goodIds,
                                                        int64_t viewId) = 0;
};

IGoods& Goods();
void RegisterGoods(std::shared_ptr<IGoods> impl);
IGoodsSub& GoodsSub();
void RegisterGoodsSub(std::shared_ptr<IGoodsSub> impl);

}  // namespace service::admin
