#include "app/logic/admin/goods/search.h"

#include <algorithm>

#include "app/dao/mall_goods.h"
#include "db/error.h"

namespace logic::admin {

std::string_view GoodsSortBy(std::string_view sort) {
    if (sort == "create_time.asc") return kGoodsSortCreateAsc;
    if (sort == "create_time.desc") return kGoodsSortCreateDesc;
    return {};
}

std::string_view GoodsOrderFragment(std::string_view sortBy) {
    if (sortBy == kGoodsSortCreateAsc) return kGoodsSortCreateAsc;
    if (sortBy == kGoodsSortCreateDesc) return kGoodsSortCreateDesc;
    return {};
}

std::string_view GoodsSubSortBy(std::string_view sortBy) {
    if (sortBy == kGoodsSortCreateAsc) return kGoodsSubSortCreateAsc;
    if (sortBy == kGoodsSortCreateDesc) return kGoodsSubSortCreateDesc;
    return {};
}

service::admin::GoodsPage searchGoods(model::Context& ctx, const service::admin::mallListParam& p,
                                      const std::vector<int64_t>& cats) {
    const auto& c = dao::MallGoods.Columns();
    auto q = dao::MallGoods.Ctx(ctx);
    if (!cats.empty())
        q = q.WhereIn(c.CatId, cats);
    else if (p.cat_id > 0)
        q = q.Where(c.CatId, p.sub_cat_id);
    if (p.shop_id > 0) q = q.Where(c.ShopId, p.shop_id);
    if (p.on_shelves > 0) q = q.Where(c.OnShelves, p.on_shelves);
    if (!p.q.empty()) q = q.WhereLike(c.Title, p.q);
    if (p.is_gift >= 0) q = q.Where(c.Isgift, p.is_gift);

    service::admin::GoodsPage out;
    out.Total = db::Mapped([&] { return q.Count(); });
    if (out.Total == 0) return out;
    if (auto order = GoodsOrderFragment(p.sort_by); !order.empty()) q = q.OrderBy(order);
    int limit = p.limit < 1 ? 10 : std::min(p.limit, 100);
    auto rows =
        db::Mapped([&] { return q.OrderDesc(c.GoodId).Page(p.page, limit).All<entity::MallGoods>(); });
    out.List.reserve(rows.size());
    for (const auto& r : rows) {
        service::admin::GoodListContent g;
        g.Goods = model::GoodDetail::FromRow(r);
        out.List.push_back(std::move(g));
    }
    return out;
}

}  // namespace logic::admin
