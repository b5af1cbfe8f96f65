#include "app/dao/mall_goods.h"

#include <algorithm>

#include "app/dao/helpers.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_goods_sub.h"

namespace dao {
namespace {

// Every goods of the shop, whatever its shelf state, with the columns of its page address and
// image only.
std::vector<entity::MallGoods> GoodsOfShop(model::Context& ctx, int64_t shopId) {
    return db::Mapped([&] {
        return MallGoods.Ctx(ctx)
            .Fields("title, slug, good_id, image_url")
            .Where(MallGoods.Columns().ShopId, shopId)
            .All<entity::MallGoods>();
    });
}

// The view's non-empty title and slug over the goods'; a goods with a view row but no slug
// takes its title as slug.
void LayViewOver(entity::MallGoods& g, const entity::MallGoodsSub& sub) {
    if (!sub.Title.empty()) g.Title = sub.Title;
    if (!sub.Slug.empty()) g.Slug = sub.Slug;
    if (g.Slug.empty()) g.Slug = g.Title;
}

}  // namespace

GoodAndSkusInfo MallGoodsDao::Info(model::Context& ctx, int64_t goodId) const {
    GoodAndSkusInfo info;
    try {
        if (auto props = MallSkuProps.GetAllByGoodId(ctx, goodId)) info.SkuProps = std::move(*props);
    } catch (const std::exception&) {
        // Properties that cannot be read leave the goods without them.
    }
    info.MallGoods = Ctx(ctx).Where(columns.GoodId, goodId).One<entity::MallGoods>();
    info.Skus = MallSkus.Ctx(ctx).Where(MallSkus.Columns().GoodId, goodId).All<entity::MallSkus>();
    return info;
}

std::optional<entity::MallGoods> MallGoodsDao::GetGoodsInfoByGoodsId(model::Context& ctx,
                                                                     int64_t goodId) const {
    return db::Mapped([&] { return Ctx(ctx).Where(columns.GoodId, goodId).First<entity::MallGoods>(); });
}

std::vector<entity::MallGoods> MallGoodsDao::GetGoodByShopIdViewId(model::Context& ctx, int64_t shopId,
                                                                   int64_t viewId) const {
    auto goods = GoodsOfShop(ctx, shopId);
    const auto& sc = MallGoodsSub.Columns();
    for (auto& g : goods) {
        std::optional<entity::MallGoodsSub> sub;
        try {
            sub = MallGoodsSub.Ctx(ctx)
                      .Where(sc.GoodId, g.GoodId)
                      .Where(sc.ViewId, viewId)
                      .Where(sc.ShopId, shopId)
                      .First<entity::MallGoodsSub>();
        } catch (const std::exception&) {
            // A view row that cannot be read counts as none.
        }
        if (sub) LayViewOver(g, *sub);
    }
    return goods;
}

void MallGoodsDao::EachGoodByShopIdViewId(
    model::Context& ctx, int64_t shopId, int64_t viewId, size_t pageSize,
    const std::function<bool(std::vector<entity::MallGoods>&)>& page, std::optional<int64_t> afterGoodId) const {
    const auto& sc = MallGoodsSub.Columns();
    const auto limit = static_cast<int64_t>(std::max<size_t>(pageSize, 1));
    std::optional<int64_t> after = afterGoodId;
    for (;;) {
        auto goods = db::Mapped([&] {
            auto q = Ctx(ctx).Fields("title, slug, good_id, image_url").Where(columns.ShopId, shopId);
            if (after) q = q.WhereGT(columns.GoodId, *after);
            return q.OrderAsc(columns.GoodId).Limit(limit).All<entity::MallGoods>();
        });
        if (goods.empty()) return;
        try {
            // (good_id, view_id) is the table's key: at most one row per goods, read by its range.
            auto subs = MallGoodsSub.Ctx(ctx)
                            .Fields("good_id, title, slug")
                            .Where(sc.ViewId, viewId)
                            .Where(sc.ShopId, shopId)
                            .WhereGTE(sc.GoodId, goods.front().GoodId)
                            .WhereLTE(sc.GoodId, goods.back().GoodId)
                            .OrderAsc(sc.GoodId)
                            .All<entity::MallGoodsSub>();
            auto sub = subs.begin();
            for (auto& g : goods) {
                while (sub != subs.end() && sub->GoodId < g.GoodId) ++sub;
                if (sub != subs.end() && sub->GoodId == g.GoodId) LayViewOver(g, *sub);
            }
        } catch (const std::exception&) {
            // View rows that cannot be read count as none.
        }
        after = goods.back().GoodId;
        bool last = goods.size() < static_cast<size_t>(limit);
        if (!page(goods) || last) return;
    }
}

bool MallGoodsDao::AiEnable(model::Context& ctx, int64_t goodId) const {
    return detail::AiIsOne(Ctx(ctx), columns.GoodId, goodId);
}

void MallGoodsDao::DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteGoodsFromGoodsId err:");
}

}  // namespace dao
