/*
 * Pages through a shop's SKUs, directly or by the title of their goods, and removes SKUs by good.
 * CorrectionData walks the whole table and uses DeleteSkuFromGoodId to clear what missing goods
 * have left behind.
 */
#include "app/dao/mall_skus.h"

#include "app/dao/helpers.h"
#include "app/dao/mall_goods.h"

namespace dao {
namespace {

constexpr int64_t kSkuCorrectionBatch = 25;

}  // namespace

SkuPage MallSkusDao::GetListByShopId(model::Context& ctx, int64_t shopId, int64_t page, int64_t limit) const {
    return detail::LoggedMapped("GetListByShopId error:", [&] {
        auto q = Ctx(ctx).Where(columns.ShopId, shopId);
        SkuPage out;
        out.List = db::NullIfEmpty(q.OrderAsc(columns.SkuId).Page(page, limit).All<entity::MallSkus>());
        // Counts on the query without order and page: with 45 SKUs and a limit of 20, page 3 lists
        // 5 and page 4 lists none, both with a total of 45.
        out.Total = q.Count();
        return out;
    });
}

SkuPage MallSkusDao::GetListByShopIdQ(model::Context& ctx, int64_t shopId, int64_t page, int64_t limit,
                                      const std::string& q) const {
    return db::Mapped([&] {
        const auto& gc = MallGoods.Columns();
        auto matching =
            MallGoods.Ctx(ctx).Where(gc.ShopId, shopId).WhereLike(gc.Title, "%" + q + "%", db::Like::Pattern);
        // The page is cut over goods, not SKUs, so the list can be longer than `limit`: two goods
        // with 3 and 4 SKUs give 7 entries at a limit of 2. They stay grouped by good, in good_id
        // order.
        auto goodIds = matching.OrderAsc(gc.GoodId).Page(page, limit).Array<int64_t>(gc.GoodId);
        if (goodIds.empty()) throw xerror::NO_DATA;
        std::vector<entity::MallSkus> skus;
        for (int64_t id : goodIds) {
            auto part =
                Ctx(ctx).Where(columns.ShopId, shopId).Where(columns.GoodId, id).All<entity::MallSkus>();
            skus.insert(skus.end(), std::make_move_iterator(part.begin()),
                        std::make_move_iterator(part.end()));
        }
        SkuPage out;
        out.Total = static_cast<int64_t>(skus.size());  // the SKUs listed
        out.List = db::NullIfEmpty(std::move(skus));
        return out;
    });
}

void MallSkusDao::DeleteSkuFromGoodId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuFromGoodId error:");
}

void MallSkusDao::CorrectionData(model::Context& ctx) const {
    int64_t cursor = 0;
    for (;;) {
        auto rows = detail::LoggedMapped("CorrectionData error:", [&] {
            return detail::NextBatch(Ctx(ctx), columns.SkuId, cursor, kSkuCorrectionBatch)
                .All<entity::MallSkus>();
        });
        if (rows.empty()) return;
        for (const auto& row : rows) {
            // The cursor moves on for kept rows too, otherwise the same batch would be read
            // forever. Since it is a key and not an offset, deleting rows does not make the walk
            // skip others.
            cursor = row.SkuId;
            if (!detail::GoodsShopId(ctx, row.GoodId)) DeleteSkuFromGoodId(ctx, row.GoodId);
        }
    }
}

}  // namespace dao
