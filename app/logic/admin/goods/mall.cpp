// The storefront's readers of sGoods: the goods page, the goods list and the goods of the same
// standard category, in the request's view and, except MallInfo, its currency.
#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_cats.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/logic/admin/goods/goods.h"
#include "app/logic/admin/goods/search.h"
#include "app/model/entity/mall_goods_sub.h"
#include "app/service/admin/goodinfo.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/skuprops.h"
#include "app/service/admin/skus.h"
#include "db/error.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

using service::admin::GoodListContent;
using service::admin::SkusContent;

// A price of the shop's quote currency in the currency of `rate`: p × r rounded half away
// from zero to 2 places. No rate: the price as stored.
double Shown(double price, const std::optional<money::Decimal>& rate) {
    if (!rate) return price;
    return (money::Decimal::FromDouble(price) * *rate).Round().ToDouble();
}

// Converts the SKUs' prices and answers the least and greatest of them (0 and 0 without SKUs).
std::pair<double, double> Convert(std::vector<SkusContent>& skus, const std::optional<money::Decimal>& rate) {
    if (skus.empty()) return {0, 0};
    double lo = 0, hi = 0;
    for (size_t i = 0; i < skus.size(); ++i) {
        double p = Shown(skus[i].Sku.Price, rate);
        skus[i].Sku.Price = p;
        lo = i == 0 ? p : std::min(lo, p);
        hi = i == 0 ? p : std::max(hi, p);
    }
    return {lo, hi};
}

std::vector<int64_t> GoodIds(const std::vector<GoodListContent>& list) {
    std::vector<int64_t> ids;
    ids.reserve(list.size());
    for (const auto& g : list) ids.push_back(g.Goods.good_id);
    return ids;
}

// Lays each goods' copy in the view over it, the copies read at once.
void Overlay(model::Context& ctx, std::vector<GoodListContent>& list, int64_t viewId) {
    if (list.empty() || viewId == 0) return;  // the default view's texts are the base rows
    std::unordered_map<int64_t, model::GoodDetail> copies;
    try {
        for (auto& c : service::admin::GoodsSub().GetByGoodIds(ctx, GoodIds(list), viewId))
            copies.emplace(c.good_id, std::move(c));
    } catch (const xerror::Error& e) {
        if (!(e == xerror::NO_DATA)) throw;
    }
    for (auto& g : list)
        if (auto it = copies.find(g.Goods.good_id); it != copies.end())
            model::ReplaceGoods(g.Goods, it->second);
}

// The SKUs (prices converted) and properties of every goods of a page in the view, read at
// once for the whole page.
void FillPage(model::Context& ctx, std::vector<GoodListContent>& list, int64_t viewId,
              const std::optional<money::Decimal>& rate) {
    if (list.empty()) return;
    auto ids = GoodIds(list);
    auto skus = service::admin::Skus().GetByGoodIdsViewId(ctx, ids, viewId);
    auto props = service::admin::SkuProps().GetByGoodIdsViewId(ctx, ids, viewId);
    for (auto& g : list) {
        if (auto it = skus.find(g.Goods.good_id); it != skus.end()) g.skus = std::move(it->second);
        std::tie(g.price_min, g.price_max) = Convert(g.skus, rate);
        if (auto it = props.find(g.Goods.good_id); it != props.end()) g.sku_props = std::move(it->second);
    }
}

money::Decimal RateOf(double rate) { return money::Decimal::FromDouble(rate); }

// The shop category and its direct children, for a first-level category without a
// second-level one; none otherwise.
std::vector<int64_t> CategoryList(model::Context& ctx, const service::admin::MallListInp& in) {
    if (in.cat_id <= 0 || in.sub_cat_id != 0) return {};
    std::vector<int64_t> cats{in.cat_id};
    try {
        const auto& c = dao::MallCats.Columns();
        for (int64_t id :
             dao::MallCats.Ctx(ctx).Where(c.PCatId, in.cat_id).OrderAsc(c.CatId).Array<int64_t>(c.CatId))
            cats.push_back(id);
    } catch (const std::exception&) {
        throw xerror::SCAN_ERROR;
    }
    return cats;
}

// The goods page of a base row in the view, prices in the currency of `rate` (none: as stored).
// scanFailure: a property read that fails answers SCAN_ERROR instead of its own failure.
service::admin::MallGoodAndSkusInfo PageOf(model::Context& ctx, const entity::MallGoods& row, int64_t viewId,
                                           const std::optional<money::Decimal>& rate, bool scanFailure) {
    service::admin::MallGoodAndSkusInfo out;
    out.Goods = model::GoodDetail::FromRow(row);
    if (viewId != 0)
        if (auto copy = service::admin::GoodsSub().GetOne(ctx, row.GoodId, viewId))
            model::ReplaceGoods(out.Goods, *copy);
    try {
        out.sku_props = service::admin::SkuProps().GetByGoodIdViewId(ctx, row.GoodId, viewId);
    } catch (const xerror::Error&) {
        if (scanFailure) throw xerror::SCAN_ERROR;
        throw;
    }
    out.skus = service::admin::Skus().GetByGoodIdViewId(ctx, row.GoodId, viewId);
    std::tie(out.price_min, out.price_max) = Convert(out.skus, rate);
    out.good_infos = service::admin::GoodInfoValues().GetAllByGoodId(ctx, row.GoodId);
    return out;
}

// The view copies whose title holds the keyword, of goods on the shelf of the shop (in the
// categories when some are given), each laid over its base row.
service::admin::GoodsPage SearchViewCopies(model::Context& ctx, const service::admin::mallListParam& p,
                                           const std::vector<int64_t>& cats) {
    auto q = dao::MallGoodsSub.Ctx(ctx)
                 .InnerJoin(dao::MallGoods.Meta(), "mall_goods_sub.good_id = mall_goods.good_id")
                 .Where("mall_goods_sub.view_id", p.view_id)
                 .WhereLike("mall_goods_sub.title", p.q)
                 .Where("mall_goods.on_shelves", 1)
                 .Where("mall_goods_sub.shop_id", p.shop_id);
    if (!cats.empty()) q = q.WhereIn("mall_goods_sub.cat_id", cats);
    service::admin::GoodsPage out;
    out.Total = db::Mapped([&] { return q.Count(); });
    if (out.Total == 0) return out;
    if (auto order = GoodsSubSortBy(p.sort_by); !order.empty()) q = q.OrderBy(order);
    // Ties (and no requested order) keep a stable page: newest goods first.
    q = q.OrderDesc("mall_goods_sub.good_id");
    int limit = p.limit < 1 ? 10 : std::min(p.limit, 100);
    std::vector<entity::MallGoodsSub> copies;
    try {
        copies = q.Fields("mall_goods_sub.*").Page(p.page, limit).All<entity::MallGoodsSub>();
    } catch (const db::DbError&) {
        throw *xerror::ormError::Handle(std::current_exception());
    } catch (const std::exception&) {
        throw xerror::SCAN_ERROR;
    }
    std::vector<int64_t> ids;
    for (const auto& c : copies) ids.push_back(c.GoodId);
    std::unordered_map<int64_t, entity::MallGoods> bases;
    if (!ids.empty()) {
        const auto& c = dao::MallGoods.Columns();
        for (auto& g : db::Mapped(
                 [&] { return dao::MallGoods.Ctx(ctx).WhereIn(c.GoodId, ids).All<entity::MallGoods>(); }))
            bases.emplace(g.GoodId, std::move(g));
    }
    for (const auto& c : copies) {
        auto base = bases.find(c.GoodId);
        if (base == bases.end()) throw xerror::NO_GOODS_INFO;
        GoodListContent g;
        g.Goods = model::GoodDetail::FromRow(base->second);
        model::ReplaceGoods(g.Goods, model::GoodDetail::FromRow(c));
        out.List.push_back(std::move(g));
    }
    return out;
}

// The storefront list's page in the view, with the SKUs' prices as stored.
service::admin::GoodsPage ListPage(model::Context& ctx, const service::admin::MallListInp& in, int64_t viewId,
                                   int64_t shopId) {
    service::admin::mallListParam p;
    p.shop_id = shopId;
    p.view_id = viewId;
    p.page = in.page;
    p.limit = in.limit;
    p.q = in.q;
    p.cat_id = in.cat_id;
    p.sort = in.sort;
    p.sort_by = std::string(GoodsSortBy(in.sort));
    p.sub_cat_id = in.sub_cat_id;
    p.on_shelves = 1;
    p.is_gift = 0;
    auto cats = CategoryList(ctx, in);

    service::admin::GoodsPage page;
    int64_t roadView = viewId;
    if (viewId < 1) {
        page = searchGoods(ctx, p, cats);
    } else if (!in.q.empty()) {
        page = SearchViewCopies(ctx, p, cats);
        if (page.Total == 0) {
            // No copy in the view matches: the base rows that do, in the default view.
            page = searchGoods(ctx, p, cats);
            roadView = 0;
        }
    } else {
        page = searchGoods(ctx, p, cats);
        Overlay(ctx, page.List, viewId);
    }
    FillPage(ctx, page.List, roadView, std::nullopt);
    return page;
}

}  // namespace

double ShownPrice(double price, double rate) { return Shown(price, money::Decimal::FromDouble(rate)); }

service::admin::MallGoodAndSkusInfo sGoods::MallInfo(model::Context& ctx, int64_t goodId, int64_t viewId) {
    const auto& c = dao::MallGoods.Columns();
    auto row =
        db::Mapped([&] { return dao::MallGoods.Ctx(ctx).Where(c.GoodId, goodId).One<entity::MallGoods>(); });
    return PageOf(ctx, row, viewId, std::nullopt, false);
}

service::admin::MallGoodAndSkusInfo sGoods::MallInfoWithCurrency(model::Context& ctx, int64_t goodId,
                                                                 int64_t viewId, const std::string& currency,
                                                                 int64_t shopId) {
    // The goods row and its page in the view (prices as stored) are kept with the catalogue's
    // copies: a change to any row of the page drops them in every process. A goods not found is
    // not kept (its id comes from the request).
    const auto& c = dao::MallGoods.Columns();
    auto row = ctxcache::CatalogueThrough<std::optional<entity::MallGoods>>(
        ctx, ctxcache::Key("goods", {std::to_string(goodId)}),
        [&] {
            try {
                return dao::MallGoods.Ctx(ctx).Where(c.GoodId, goodId).First<entity::MallGoods>();
            } catch (const std::exception&) {
                throw xerror::SCAN_ERROR;
            }
        },
        [](const std::optional<entity::MallGoods>& r) { return r.has_value(); });
    // The storefront shows only goods on the shelf of its own shop: any other reads as missing.
    if (!row || row->ShopId != shopId || row->OnShelves != 1) throw xerror::NO_GOODS_INFO;
    double rate = service::admin::Shop().GetCurrencyRate(ctx, row->ShopId, currency, nullptr);
    auto page = ctxcache::CatalogueThrough<service::admin::MallGoodAndSkusInfo>(
        ctx, ctxcache::Key("goods-page", {std::to_string(goodId), std::to_string(viewId)}),
        [&] { return PageOf(ctx, *row, viewId, std::nullopt, true); });
    std::tie(page.price_min, page.price_max) = Convert(page.skus, RateOf(rate));
    return page;
}

service::admin::GoodsPage sGoods::List(model::Context& ctx, const service::admin::MallListInp& in,
                                       int64_t viewId, int64_t shopId, const std::string& currency) {
    dao::Shop shop;
    try {
        shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);
    } catch (const std::exception&) {
        throw *xerror::ormError::Handle(std::current_exception());
    }
    auto rate = RateOf(service::admin::Shop().GetCurrencyRate(ctx, shopId, currency, &shop));

    // The page in the view, prices as stored, is kept with the catalogue's copies under every
    // field of the request that selects it: a change to any of its rows (or to the shop's
    // categories) drops it in every process, and a warm page reads no SQL.
    auto page = ctxcache::CatalogueThrough<service::admin::GoodsPage>(
        ctx,
        ctxcache::Key("goods-list", {std::to_string(shopId), std::to_string(viewId), std::to_string(in.page),
                                     std::to_string(in.limit), std::to_string(in.cat_id),
                                     std::to_string(in.sub_cat_id), GoodsSortBy(in.sort), in.q}),
        [&] { return ListPage(ctx, in, viewId, shopId); });
    for (auto& g : page.List) std::tie(g.price_min, g.price_max) = Convert(g.skus, rate);
    return page;
}

std::vector<GoodListContent> sGoods::SameCatGoods(model::Context& ctx, int64_t cid, int64_t goodId,
                                                  int64_t shopId, int64_t viewId,
                                                  const std::string& currency) {
    auto rate = RateOf(service::admin::Shop().GetCurrencyRate(ctx, shopId, currency, nullptr));
    const auto& c = dao::MallGoods.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallGoods.Ctx(ctx)
            .WhereNot(c.GoodId, goodId)
            .Where(c.Cid, cid)
            .Where(c.ShopId, shopId)
            .Where(c.OnShelves, 1)
            .OrderDesc(c.CreateTime)
            .OrderDesc(c.GoodId)
            .Limit(10)
            .All<entity::MallGoods>();
    });
    std::vector<GoodListContent> list;
    for (const auto& r : rows) {
        GoodListContent g;
        g.Goods = model::GoodDetail::FromRow(r);
        list.push_back(std::move(g));
    }
    Overlay(ctx, list, viewId);
    FillPage(ctx, list, viewId, rate);
    return list;
}

}  // namespace logic::admin
