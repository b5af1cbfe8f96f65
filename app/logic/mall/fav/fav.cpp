/*
 * Stores, removes, lists and counts a member's favourites, and keeps mail subscriptions, through
 * the query builders of the DAO layer. The favourites methods run their queries through Unknown,
 * which turns a standard exception into one generic error; List uses it for the total and has its
 * own error for the row reads. The subscription writes let failures pass unchanged, while One
 * reads through db::Wrapped. Nothing is kept between calls, so the methods can be called in any
 * order.
 */
#include "app/logic/mall/fav/fav.h"

#include <exception>
#include <map>

#include "app/dao/mall_favs.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_subscribes.h"
#include "app/model/entity/mall_favs.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// Runs f; any failure becomes UNKNOWN_ERROR.
template <class F>
decltype(auto) Unknown(F&& f) {
    try {
        // Returning decltype(auto) lets the same wrapper serve lambdas that yield a count and
        // lambdas that yield nothing.
        return std::forward<F>(f)();
    } catch (const std::exception&) {
        throw xerror::UNKNOWN_ERROR;
    }
}

}  // namespace

void sFav::Add(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t memberId) {
    Unknown([&] { dao::MallFavs.Add(ctx, goodId, skuId, memberId); });
}

// The SKU plays no part in the match: favourites of the good under several SKUs all go at once.
// The answer is true even when no row matched.
bool sFav::Delete(model::Context& ctx, const input::FavDeleteInp& in, int64_t memberId) {
    const auto& c = dao::MallFavs.Columns();
    Unknown([&] { dao::MallFavs.Ctx(ctx).Where(c.MemberId, memberId).Where(c.GoodId, in.GoodId).Delete(); });
    return true;
}

std::pair<std::vector<input::Fav>, int64_t> sFav::List(model::Context& ctx, const input::FavListInp& in) {
    const auto& c = dao::MallFavs.Columns();
    auto q = dao::MallFavs.Ctx(ctx);
    // A member id of 0 or below drops the filter, so the list and its total then span all members.
    if (in.MemberId > 0) q = q.Where(c.MemberId, in.MemberId);
    std::pair<std::vector<input::Fav>, int64_t> out;
    // Counted before paging is applied, so the total covers the whole filter and not just the
    // page.
    out.second = Unknown([&] { return q.Count(); });

    std::vector<entity::MallFavs> rows;
    std::map<int64_t, entity::MallGoods> goods;
    std::map<int64_t, entity::MallSkus> skus;
    try {
        rows = q.OrderDesc(c.FavId).Page(in.Page, in.Limit).All<entity::MallFavs>();
        std::vector<int64_t> goodIds, skuIds;
        for (const auto& r : rows) {
            goodIds.push_back(r.GoodId);
            skuIds.push_back(r.SkuId);
        }
        // An empty page has no ids to look up, so both lookups are skipped.
        if (!rows.empty()) {
            for (auto& g : dao::MallGoods.Ctx(ctx)
                               .WhereIn(dao::MallGoods.Columns().GoodId, goodIds)
                               .All<entity::MallGoods>())
                goods.emplace(g.GoodId, std::move(g));
            for (auto& s : dao::MallSkus.Ctx(ctx)
                               .WhereIn(dao::MallSkus.Columns().SkuId, skuIds)
                               .All<entity::MallSkus>())
                skus.emplace(s.SkuId, std::move(s));
        }
    } catch (const std::exception&) {
        throw xerror::NO_DATA;
    }
    for (const auto& r : rows) {
        // Goods and SKU start empty and are filled only when their row was found, so a favourite
        // outlives its good. With goods 5, 5 and 7 on the page and only 5 still stored, the first
        // two get the good and the third is listed without it. The map entry is copied, not moved,
        // because favourites can share it.
        input::Fav f{r.FavId, r.MemberId, r.GoodId, r.SkuId, r.CreateTime, std::nullopt, std::nullopt};
        if (auto g = goods.find(r.GoodId); g != goods.end()) f.Goods = g->second;
        if (auto s = skus.find(r.SkuId); s != skus.end()) f.Sku = s->second;
        out.first.push_back(std::move(f));
    }
    return out;
}

int64_t sFav::Num(model::Context& ctx, int64_t memberId) {
    const auto& c = dao::MallFavs.Columns();
    return Unknown([&] { return dao::MallFavs.Ctx(ctx).Where(c.MemberId, memberId).Count(); });
}

void sSubscribes::Add(model::Context& ctx, int64_t memberId, int64_t shopId, const std::string& email) {
    dao::MallSubscribes.Add(ctx, memberId, shopId, email);
}

bool sSubscribes::Delete(model::Context& ctx, int64_t memberId, int64_t shopId) {
    const auto& c = dao::MallSubscribes.Columns();
    dao::MallSubscribes.Ctx(ctx).Where(c.MemberId, memberId).Where(c.ShopId, shopId).Delete();
    return true;
}

entity::MallSubscribes sSubscribes::One(model::Context& ctx, int64_t memberId, int64_t shopId) {
    const auto& c = dao::MallSubscribes.Columns();
    auto row = db::Wrapped([&] {
        return dao::MallSubscribes.Ctx(ctx)
            .Where(c.MemberId, memberId)
            .Where(c.ShopId, shopId)
            .First<entity::MallSubscribes>();
    });
    // No subscription is not an error: the caller gets a default entity and must tell the case by
    // its fields.
    return row.value_or(entity::MallSubscribes{});
}

}  // namespace logic::mall
