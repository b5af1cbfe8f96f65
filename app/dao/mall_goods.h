// The accessor of `mall_goods` (goods of a shop) and its one instance. The generated part is
// app/dao/internal/mall_goods.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dao/internal/mall_goods.h"
#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_goods.h"

namespace dao {

using model::CatDetail;
using model::GoodAndSkusInfo;
using model::PropsAllValues;
using model::SubPropsAllValues;

class MallGoodsDao : public internal::MallGoodsDao {
public:
    // The goods with its SKUs and its properties with their values. A missing goods fails with
    // the data layer's no-row error (unmapped); properties that cannot be read come empty.
    GoodAndSkusInfo Info(model::Context& ctx, int64_t goodId) const;
    std::optional<entity::MallGoods> GetGoodsInfoByGoodsId(model::Context& ctx, int64_t goodId) const;
    // Every goods of the shop (good_id, title, slug, image_url only) with the view's title and
    // slug laid over its own; a view row without slug gives the title as slug.
    std::vector<entity::MallGoods> GetGoodByShopIdViewId(model::Context& ctx, int64_t shopId,
                                                         int64_t viewId) const;
    // The same answer with the shop's view rows read in one statement instead of one per goods
    // (a failed read of them leaves every goods as read).
    std::vector<entity::MallGoods> GetGoodByShopIdViewIdAtOnce(model::Context& ctx, int64_t shopId,
                                                               int64_t viewId) const;
    // Whether AI translation is on for the goods; false for a missing goods or a failed read.
    bool AiEnable(model::Context& ctx, int64_t goodId) const;
    void DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const;
};

extern MallGoodsDao MallGoods;

}  // namespace dao
