#include "app/dao/mall_goods.h"

#include "app/dao/helpers.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_goods_sub.h"

namespace dao {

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
    auto goods = db::Mapped([&] {
        return Ctx(ctx)
            .Fields("title, slug, good_id, image_url")
            .Where(columns.ShopId, shopId)
            .All<entity::MallGoods>();
    });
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
        if (!sub) continue;
        if (!sub->Title.empty()) g.Title = sub->Title;
        if (!sub->Slug.empty()) g.Slug = sub->Slug;
        if (g.Slug.empty()) g.Slug = g.Title;
    }
    return goods;
}

bool MallGoodsDao::AiEnable(model::Context& ctx, int64_t goodId) const {
    return detail::AiIsOne(Ctx(ctx), columns.GoodId, goodId);
}

void MallGoodsDao::DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteGoodsFromGoodsId err:");
}

}  // namespace dao
