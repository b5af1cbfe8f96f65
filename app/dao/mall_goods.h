// The accessor of `mall_goods` (goods of a shop) and its one instance. The generated part is
// app/dao/internal/mall_goods.h; the hand-written queries of this table go here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The same goods in good_id order, `pageSize` at a time: each page with its view rows read
    // in one statement (a failed read of them leaves the page's goods as read) is handed to
    // `page`, which answers whether to go on; with afterGoodId only the goods past it. A failed
    // goods read is thrown (mapped).
    void EachGoodByShopIdViewId(model::Context& ctx, int64_t shopId, int64_t viewId, size_t pageSize,
                                const std::function<bool(std::vector<entity::MallGoods>&)>& page,
                                std::optional<int64_t> afterGoodId = std::nullopt) const;
    // Whether AI translation is on for the goods; false for a missing goods or a failed read.
    bool AiEnable(model::Context& ctx, int64_t goodId) const;
    void DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const;
};

extern MallGoodsDao MallGoods;

}  // namespace dao
