// The accessor of `mall_goods` (goods of a shop) and its one instance. The generated part is
// app/dao/internal/mall_goods.h; the hand-written queries of this table go here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
    // Every goods of the shop in good_id order (good_id, title, slug, image_url only) with the
    // view's title and slug laid over its own; a view row without slug gives the title as slug.
    std::vector<entity::MallGoods> GetGoodByShopIdViewId(model::Context& ctx, int64_t shopId,
                                                         int64_t viewId) const;
    // The same goods in good_id order, `pageSize` at a time, read along keys that hold their
    // texts (no goods or view row is read): each page with its view rows (a failed read of them
    // leaves the page's goods as read) is handed to `page`, which answers whether to go on; with
    // afterGoodId only the goods past it. A goods missing from one of a page's reads (gone or
    // changed between them) is left out of it. A failed goods read is thrown (mapped).
    void EachGoodByShopIdViewId(model::Context& ctx, int64_t shopId, int64_t viewId, size_t pageSize,
                                const std::function<bool(std::vector<entity::MallGoods>&)>& page,
                                std::optional<int64_t> afterGoodId = std::nullopt) const;
    // The number of the shop's goods (unmapped failure).
    int64_t CountOfShop(model::Context& ctx, int64_t shopId) const;
    // The good_id of the shop's goods at `offset` (from 0) in good_id order, read along the slug's
    // key; nothing past the last (unmapped failure).
    std::optional<int64_t> GoodIdAt(model::Context& ctx, int64_t shopId, int64_t offset) const;
    // Whether AI translation is on for the goods; false for a missing goods or a failed read.
    bool AiEnable(model::Context& ctx, int64_t goodId) const;
    void DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const;
};

extern MallGoodsDao MallGoods;

// One text column of goods as read along a key of (shop_id, good_id, column): (good_id, text).
using GoodText = std::pair<int64_t, std::string>;

// The goods of `slugs` that `images` and `titles` hold too (each list in good_id order), in
// that order, with the three texts: a goods missing from one of them is left out.
std::vector<entity::MallGoods> JoinGoodTexts(std::vector<GoodText> slugs, const std::vector<GoodText>& images,
                                             const std::vector<GoodText>& titles);

}  // namespace dao
