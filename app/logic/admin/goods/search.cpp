#include "app/logic/admin/goods/search.h"

#include <algorithm>

#include "app/dao/list_count.h"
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
    auto page = q;
    if (auto order = GoodsOrderFragment(p.sort_by); !order.empty()) page = page.OrderBy(order);
    page = page.OrderDesc(c.GoodId);
    int limit = p.limit < 1 ? 10 : std::min(p.limit, 100);
    // The page's ids first, then the number of all matches, both from the shop's index of shelf
    // state, gift mark and title (no goods row, descriptions and all, is read for either), then
    // the rows of the page. The number is the list's short-lived count of the filter: a shop's
    // visitors page through the same few filters all day.
    auto rows = db::Mapped([&] {
        auto ids = page.Fields(c.GoodId).Page(p.page, limit).Array<int64_t>(c.GoodId);
        out.Total = dao::CachedCount(ctx, "goods", q);
        if (ids.empty()) return std::vector<entity::MallGoods>{};
        return page.WhereIn(c.GoodId, ids).All<entity::MallGoods>();
    });
    if (rows.empty()) return out;
    out.List.reserve(rows.size());
    for (const auto& r : rows) {
        service::admin::GoodListContent g;
        g.Goods = model::GoodDetail::FromRow(r);
        out.List.push_back(std::move(g));
    }
    return out;
}

}  // namespace logic::admin
