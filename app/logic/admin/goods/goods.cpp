#include "app/logic/admin/goods/goods.h"

#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/model/entity/mall_goods_sub.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {

model::GoodDetail sGoods::GetOne(model::Context& ctx, int64_t goodId) {
    auto row = dao::MallGoods.GetGoodsInfoByGoodsId(ctx, goodId);
    if (!row) throw xerror::NO_GOODS_INFO;
    return model::GoodDetail::FromRow(*row);
}

std::optional<model::GoodDetail> sGoodsSub::GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) {
    const auto& sc = dao::MallGoodsSub.Columns();
    auto row = db::Mapped([&] {
        return dao::MallGoodsSub.Ctx(ctx)
            .Where(sc.GoodId, goodId)
            .Where(sc.ViewId, viewId)
            .First<entity::MallGoodsSub>();
    });
    if (!row) return std::nullopt;
    return model::GoodDetail::FromRow(*row);
}

std::vector<model::GoodDetail> sGoodsSub::GetByGoodIds(model::Context& ctx,
                                                       const std::vector<int64_t>& goodIds, int64_t viewId) {
    if (goodIds.empty()) throw xerror::NO_DATA;
    const auto& sc = dao::MallGoodsSub.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallGoodsSub.Ctx(ctx)
            .WhereIn(sc.GoodId, goodIds)
            .Where(sc.ViewId, viewId)
            .All<entity::MallGoodsSub>();
    });
    if (rows.empty()) throw xerror::NO_DATA;
    std::vector<model::GoodDetail> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(model::GoodDetail::FromRow(r));
    return out;
}

}  // namespace logic::admin
