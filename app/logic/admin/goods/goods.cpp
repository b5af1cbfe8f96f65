/*
 * Saves, reads, lists and deletes goods, and keeps the copies that override a goods' fields in one
 * view. A save runs its checks first and then writes the goods row, its parameter values and its
 * uploads in one transaction. Admin reads start from the base row, lay the view's copy over it
 * where one exists, and then add SKUs and properties for the same view. The detail read also asks
 * the sourcing platform which SKUs are filed, using several threads. Sales counts are changed by
 * the database itself.
 */
#include "app/logic/admin/goods/goods.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

#include "app/dao/mall_good_info_values.h"
#include "app/dao/mall_good_infos.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_scats.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_tax.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_sku_values_sub.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "app/logic/admin/goods/search.h"
#include "app/logic/admin/qynapi/qynapi.h"
#include "app/model/entity/mall_goods_sub.h"
#include "app/service/admin/cats.h"
#include "app/service/mall/shopview.h"
#include "app/service/mall/uploads.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

namespace svc = service::admin;

// The columns a goods save writes (rate, sales_num and view_id never).
db::Data GoodsColumns(const model::GoodDetail& d) {
    // CreateTime and UpdateTime are left out as well; sGoods::Add sets one or the other, depending
    // on whether it inserts or updates.
    const auto& c = dao::MallGoods.Columns();
    return db::Data{{c.Slug, d.slug},
                    {c.ShopId, d.shop_id},
                    {c.FromPlatform, d.from_platform},
                    {c.FromGoodId, d.from_good_id},
                    {c.CatId, d.cat_id},
                    {c.Title, d.title},
                    {c.Desc, d.desc},
                    {c.Note, d.note},
                    {c.VideoUrl, d.video_url},
                    {c.ImageUrl, d.image_url},
                    {c.ImageUrl1, d.image_url_1},
                    {c.ImageUrl2, d.image_url_2},
                    {c.ImageUrl3, d.image_url_3},
                    {c.ImageUrl4, d.image_url_4},
                    {c.OnShelves, d.on_shelves},
                    {c.Cid, d.cid},
                    {c.SubTitle, d.sub_title},
                    {c.Weight, d.weight},
                    {c.Isgift, d.is_gift},
                    {c.Ai, d.ai}};
}

// The shop's category; a missing one, one of another shop or a failed read is UNKNOWN_ERROR.
void CategoryOfShop(model::Context& ctx, int64_t catId, int64_t shopId) {
    model::CatDetail cat;
    try {
        cat = svc::Cats().Info(ctx, catId, 0);
    } catch (const std::exception& e) {
        // The cause goes only to the log; the caller sees the same error as for a category of
        // another shop.
        utility::Error(std::string("orm error: goods category ") + std::to_string(catId) + ": " + e.what());
        throw xerror::UNKNOWN_ERROR;
    }
    if (cat.shop_id != shopId) throw xerror::UNKNOWN_ERROR;
}

// The standard category (shared by every shop) and each parameter a save names must exist;
// a missing one is NO_DATA. cid 0 (the column's default) names none: imported goods carry it.
void StandardReferencesExist(model::Context& ctx, int64_t cid,
                             const std::vector<svc::GoodInfoValueInp>& values) {
    const auto& sc = dao::MallScats.Columns();
    // The cid test comes first, so cid 0 skips the query altogether.
    if (cid != 0 && db::Mapped([&] { return dao::MallScats.Ctx(ctx).Where(sc.Cid, cid).Count(); }) == 0)
        throw xerror::NO_DATA;
    if (values.empty()) return;
    std::vector<int64_t> ids;
    ids.reserve(values.size());
    for (const auto& v : values) {
        // An id below 1 is refused before any parameter query is made.
        if (v.info_id <= 0) throw xerror::NO_DATA;
        ids.push_back(v.info_id);
    }
    // Duplicates must go before the count is compared: ids 5, 3, 5 become 3, 5 and two rows are
    // expected. With the repeat left in, the query would find 2 rows against 3 ids and a valid
    // save would be refused.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto& ic = dao::MallGoodInfos.Columns();
    auto found = db::Mapped([&] { return dao::MallGoodInfos.Ctx(ctx).WhereIn(ic.InfoId, ids).Count(); });
    if (found != static_cast<int64_t>(ids.size())) throw xerror::NO_DATA;
}

// The SKUs and properties of each goods of a page in the view, with the SKU price range: read
// at once for the whole page.
void FillSkus(model::Context& ctx, std::vector<svc::GoodListContent>& list, int64_t viewId) {
    // An empty page returns here, so neither lookup below runs with an empty id list.
    if (list.empty()) return;
    std::vector<int64_t> ids;
    ids.reserve(list.size());
    for (const auto& g : list) ids.push_back(g.Goods.good_id);
    // Both results are looked up by goods id; a goods without an entry ends up with an empty list.
    auto skus = svc::Skus().GetByGoodIdsViewId(ctx, ids, viewId);
    auto props = svc::SkuProps().GetByGoodIdsViewId(ctx, ids, viewId);
    for (auto& g : list) {
        g.skus.clear();
        if (auto it = skus.find(g.Goods.good_id); it != skus.end()) g.skus = it->second;
        // A goods without SKUs keeps 0 for both ends of the range.
        g.price_min = g.price_max = 0;
        for (size_t i = 0; i < g.skus.size(); ++i) {
            double p = g.skus[i].Sku.Price;
            // The first SKU sets both ends; otherwise the initial 0 would stay the minimum. Prices
            // 30, 12.5 and 40 give 12.5 to 40.
            if (i == 0 || p < g.price_min) g.price_min = p;
            if (i == 0 || p > g.price_max) g.price_max = p;
        }
        g.sku_props.clear();
        if (auto it = props.find(g.Goods.good_id); it != props.end()) g.sku_props = it->second;
    }
}

// sales_num + delta, computed by the database in the UPDATE itself (concurrent counts add up).
void ChangeSalesNum(model::Context& ctx, int64_t goodId, int64_t delta) {
    const auto& c = dao::MallGoods.Columns();
    db::Mapped([&] {
        dao::MallGoods.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // The addition is part of the UPDATE, so no count is read into the program and written
            // back stale. With sales_num 10 and delta -3 the row ends at 7.
            dao::MallGoods.Ctx(ctx)
                .Where(c.GoodId, goodId)
                .Update(db::Data().Set(c.SalesNum, db::Expr{"`sales_num` + ?", {delta}}));
        });
    });
}

// The setting defaults to 4 and is held between 1 and 32: 0 gives 1 and 100 gives 32. Clamping as
// int64_t comes before the cast, so a huge setting can't be cut to a wrong int.
int LookupParallel() {
    return static_cast<int>(std::clamp<int64_t>(cfgutil::GetInt("qyn.lookupConcurrency", 4), 1, 32));
}

}  // namespace

// Inserts or updates a goods and returns its id. The update path is taken when the caller gives a
// good_id or when an import is recognised as already stored. The values passed in become the full
// set for the goods.
int64_t sGoods::Add(model::Context& ctx, const model::GoodDetail& in,
                    const std::vector<svc::GoodInfoValueInp>& values, int64_t tmpId) {
    // A copy is needed because the import lookup below may fill in good_id.
    model::GoodDetail detail = in;
    const auto& c = dao::MallGoods.Columns();
    // Every check comes before the first write.
    CategoryOfShop(ctx, detail.cat_id, detail.shop_id);
    StandardReferencesExist(ctx, detail.cid, values);
    // Importing the same source goods into the same shop again updates the earlier row instead of
    // adding a second one. The id found here replaces any good_id the caller gave.
    if (!detail.from_platform.empty() && detail.from_good_id > 0) {
        auto earlier = db::Mapped([&] {
            return dao::MallGoods.Ctx(ctx)
                .Where(c.ShopId, detail.shop_id)
                .Where(c.FromPlatform, detail.from_platform)
                .Where(c.FromGoodId, detail.from_good_id)
                .First<entity::MallGoods>();
        });
        if (earlier) detail.good_id = earlier->GoodId;
    }
    // A new goods can't be saved for a view, since it has no base row yet. An existing one must
    // already belong to the shop in the request, because the update writes shop_id and would
    // otherwise move it there.
    if (detail.good_id <= 0) {
        if (detail.view_id > 0) throw xerror::NO_PERMISSION_SHOP;
    } else if (GetOne(ctx, detail.good_id).shop_id != detail.shop_id) {
        throw xerror::NO_PERMISSION_SHOP;
    }

    int64_t id = 0;
    // The lambda's ctx hides the outer one on purpose: the calls inside must use the transaction's
    // context to take part in it.
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        auto data = GoodsColumns(detail);
        if (detail.good_id <= 0) {
            data.Set(c.CreateTime, utility::DateTime::Now());
            id = db::Mapped([&] { return dao::MallGoods.Ctx(ctx).InsertAndGetId(data); });
        } else {
            data.Set(c.UpdateTime, utility::DateTime::Now());
            db::Mapped([&] { dao::MallGoods.Ctx(ctx).Where(c.GoodId, detail.good_id).Update(data); });
            // Old values are removed even when the new list is empty, so saving with no values
            // clears them.
            svc::GoodInfoValues().DeleteByGoodId(ctx, detail.good_id);
            id = detail.good_id;
        }
        // Without an id the values and uploads below would have no goods to refer to.
        if (id == 0) throw xerror::ADD_FIELD;
        if (!values.empty()) {
            std::vector<entity::MallGoodInfoValues> rows;
            rows.reserve(values.size());
            for (const auto& v : values) {
                entity::MallGoodInfoValues row;
                row.InfoId = v.info_id;
                row.Value = v.value;
                // Set from the saved row's id, since a new goods gets its id only from the insert
                // above.
                row.GoodId = id;
                rows.push_back(std::move(row));
            }
            svc::GoodInfoValues().Add(ctx, rows);
        }
        // Hands the uploads stored under the temporary id over to the goods, which for a new one
        // is possible only once its id is known.
        if (tmpId > 0) service::mall::Uploads().EditGoodId(ctx, id, tmpId);
    });
    return id;
}

model::GoodAndSkusInfo sGoods::Info(model::Context& ctx, int64_t goodId) {
    return db::Mapped([&] { return dao::MallGoods.Info(ctx, goodId); });
}

// Throws NO_GOODS_INFO when the row is missing, so other methods also call it as an existence
// check. Only the base row is read; view copies come from sGoodsSub::GetOne.
model::GoodDetail sGoods::GetOne(model::Context& ctx, int64_t goodId) {
    auto row = dao::MallGoods.GetGoodsInfoByGoodsId(ctx, goodId);
    if (!row) throw xerror::NO_GOODS_INFO;
    return model::GoodDetail::FromRow(*row);
}

// Works in two phases: accounts are collected on the calling thread, then the threads share out
// the SKUs by index. Once the threads start, the account map is only read and each SKU is written
// by one thread, so no lock is needed.
void MarkFiled(model::Context& ctx, std::vector<svc::SkusContent>& skus, int parallel) {
    // One account per shop, read here; the lookups themselves touch no database.
    std::map<int64_t, std::optional<dao::PushConfig>> accounts;
    for (auto& s : skus) {
        // Reset before anything can be skipped, so a SKU without an account or with a failed
        // lookup ends at 0.
        s.is_filing = 0;
        // A shop that had no account is in the map too, so its account isn't asked for again with
        // each of its SKUs.
        if (accounts.count(s.Sku.ShopId)) continue;
        try {
            accounts[s.Sku.ShopId] = qynapi::FilingAccount(ctx, s.Sku.ShopId);
        } catch (const std::exception&) {
            accounts[s.Sku.ShopId] = std::nullopt;  // no account: nothing is filed
        }
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each fetch of the counter hands out a different index, so no SKU is looked up twice and
        // a slow lookup doesn't hold up the other threads.
        for (size_t i = next++; i < skus.size(); i = next++) {
            const auto& account = accounts.at(skus[i].Sku.ShopId);
            if (!account) continue;
            // The catch sits inside the loop so that one failure costs one SKU. An exception
            // leaving a thread's function would end the whole process.
            try {
                skus[i].is_filing = qynapi::SearchItemWith(*account, skus[i].Sku.Barcode).Filed() ? 1 : 0;
            } catch (const std::exception&) {
                // A lookup that fails leaves the SKU unfiled.
            }
        }
    };
    // No more threads than SKUs: 3 SKUs with a limit of 4 use 3. An empty list gives 0 and work()
    // returns at once on the calling thread.
    size_t threads = std::min<size_t>(std::max(parallel, 1), skus.size());
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    // Counting starts at 1 because the calling thread does a share itself: a limit of 4 starts 3
    // extra threads.
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The threads use next, accounts and skus by reference, so they must finish before this
    // function returns.
    for (auto& t : pool) t.join();
}

// Builds the full admin view of one goods: base row, view copy, properties, SKUs with their filing
// state, and parameter values. The parameter values are the same for all views.
svc::NewGoodAndSkusInfo sGoods::AdminInfo(model::Context& ctx, int64_t goodId, int64_t viewId) {
    auto row = [&] {
        try {
            return dao::MallGoods.GetGoodsInfoByGoodsId(ctx, goodId);
        } catch (const std::exception&) {
            // A failed read and a missing row are reported alike, as SCAN_ERROR.
            throw xerror::SCAN_ERROR;
        }
    }();
    if (!row) throw xerror::SCAN_ERROR;
    svc::NewGoodAndSkusInfo out;
    out.Goods = model::GoodDetail::FromRow(*row);
    // Without a copy for this view the base fields stay as they are.
    if (auto copy = svc::GoodsSub().GetOne(ctx, goodId, viewId)) model::ReplaceGoods(out.Goods, *copy);
    out.sku_props = svc::SkuProps().GetByGoodIdViewId(ctx, goodId, viewId);
    out.skus = svc::Skus().GetByGoodIdViewId(ctx, goodId, viewId);
    MarkFiled(ctx, out.skus, LookupParallel());
    out.good_infos = svc::GoodInfoValues().GetAllByGoodId(ctx, goodId);
    return out;
}

// A title search inside a view looks at the titles of that view's copies first and falls back to
// the base goods if none match. Other requests search the base goods and then apply the copies.
svc::GoodsPage sGoods::AdminList(model::Context& ctx, const svc::AdminListInp& in) {
    svc::mallListParam p;
    p.shop_id = in.shop_id;
    p.view_id = in.view_id;
    p.page = in.page;
    p.limit = in.limit;
    p.q = in.title;
    p.on_shelves = in.on_shelves;
    p.is_gift = in.is_gift;
    // Kept apart from in.view_id because the fallback below resets it, and FillSkus at the end
    // must use the view actually shown.
    int64_t view = in.view_id;
    svc::GoodsPage out;
    if (view >= 1 && !in.title.empty()) {
        auto q = dao::MallGoodsSub.Ctx(ctx)
                     .InnerJoin(dao::MallGoods.Meta(), "mall_goods_sub.good_id = mall_goods.good_id")
                     .Where("mall_goods_sub.view_id", view)
                     .WhereLike("mall_goods_sub.title", in.title);
        // Filters are off at different values: on_shelves and shop_id at 0 or less, but is_gift
        // only below 0, since 0 is a real filter there.
        if (in.on_shelves > 0) q = q.Where("mall_goods.on_shelves", in.on_shelves);
        if (in.shop_id > 0) q = q.Where("mall_goods_sub.shop_id", in.shop_id);
        if (in.is_gift >= 0) q = q.Where("mall_goods.isgift", in.is_gift);
        out.Total = db::Mapped([&] { return q.Count(); });
        // The test is on the total, not on the page: a page past the last one comes back empty and
        // doesn't trigger the fallback.
        if (out.Total > 0) {
            // A limit of 0 becomes 10, 25 stays 25 and 500 becomes 100.
            int limit = in.limit < 1 ? 10 : std::min(in.limit, 100);
            auto rows = db::Mapped([&] {
                return q.Fields("mall_goods_sub.*")
                    .OrderDesc("mall_goods_sub.good_id")
                    .Page(in.page, limit)
                    .All<entity::MallGoodsSub>();
            });
            for (const auto& r : rows) {
                svc::GoodListContent g;
                // The base goods is loaded first because the copy is only laid over it.
                g.Goods = GetOne(ctx, r.GoodId);
                model::ReplaceGoods(g.Goods, model::GoodDetail::FromRow(r));
                out.List.push_back(std::move(g));
            }
        } else {
            // No copy matches: the base rows with that title, in the default view.
            view = 0;
            // The parameters were filled with the requested view earlier, so they have to be reset
            // along with the local one.
            p.view_id = 0;
            out = searchGoods(ctx, p, {});
        }
    } else {
        out = searchGoods(ctx, p, {});
        if (view >= 1)
            for (auto& g : out.List)
                if (auto copy = svc::GoodsSub().GetOne(ctx, g.Goods.good_id, view))
                    model::ReplaceGoods(g.Goods, *copy);
    }
    FillSkus(ctx, out.List, view);
    return out;
}

void sGoods::Delete(model::Context& ctx, int64_t goodId) {
    // Throws for an unknown goods before a transaction is opened.
    GetOne(ctx, goodId);
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        db::Mapped([&] {
            // The goods row, its view copies, SKUs, properties, property values and tax rows go
            // within one transaction, each matched by goods id.
            dao::MallGoods.Ctx(ctx).Where(dao::MallGoods.Columns().GoodId, goodId).Delete();
            dao::MallGoodsSub.Ctx(ctx).Where(dao::MallGoodsSub.Columns().GoodId, goodId).Delete();
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().GoodId, goodId).Delete();
            dao::MallSkusSub.Ctx(ctx).Where(dao::MallSkusSub.Columns().GoodId, goodId).Delete();
            dao::MallSkuProps.Ctx(ctx).Where(dao::MallSkuProps.Columns().GoodId, goodId).Delete();
            dao::MallSkuPropsSub.Ctx(ctx).Where(dao::MallSkuPropsSub.Columns().GoodId, goodId).Delete();
            dao::MallSkuValues.Ctx(ctx).Where(dao::MallSkuValues.Columns().GoodId, goodId).Delete();
            dao::MallSkuValuesSub.Ctx(ctx).Where(dao::MallSkuValuesSub.Columns().GoodId, goodId).Delete();
            dao::MallSkuTax.Ctx(ctx).Where(dao::MallSkuTax.Columns().GoodId, goodId).Delete();
        });
    });
}

void sGoods::IncrSalesNum(model::Context& ctx, int64_t goodId, int num) { ChangeSalesNum(ctx, goodId, num); }

void sGoods::DecrSalesNum(model::Context& ctx, int64_t goodId, int num) {
    // Widened before the sign changes, because negating the smallest int would overflow.
    ChangeSalesNum(ctx, goodId, -static_cast<int64_t>(num));
}

void sGoods::OnShelves(model::Context& ctx, int64_t goodId, int state) {
    // An update that matches no row would pass unnoticed, so a missing goods has to throw here.
    GetOne(ctx, goodId);
    const auto& c = dao::MallGoods.Columns();
    db::Mapped([&] {
        dao::MallGoods.Ctx(ctx).Where(c.GoodId, goodId).Update(db::Data{{c.OnShelves, state}});
    });
}

svc::FilingResponse sGoods::GoodFilings(model::Context& ctx, const std::string& data, int64_t shopId) {
    return svc::QynApi().GoodFilings(ctx, data, shopId);
}

svc::SkusContent sGoods::SearchSkuInfo(model::Context& ctx, int64_t skuId, int64_t shopId) {
    const auto& c = dao::MallSkus.Columns();
    auto row = db::Mapped([&] {
        // The shop is part of the condition, so a SKU of another shop is treated like one that
        // doesn't exist.
        return dao::MallSkus.Ctx(ctx).Where(c.SkuId, skuId).Where(c.ShopId, shopId).First<entity::MallSkus>();
    });
    svc::SkusContent out;
    // Without a match the result keeps its default Sku; no exception tells the caller that nothing
    // was found.
    if (row) out.Sku = std::move(*row);
    return out;
}

svc::FilingResponse sGoods::SearchItem(model::Context& ctx, int64_t shopId, const std::string& barcode) {
    return svc::QynApi().SearchItem(ctx, shopId, barcode);
}

// ---- per-view copies ---------------------------------------------------------------------

void sGoodsSub::Add(model::Context& ctx, const entity::MallGoodsSub& in) {
    entity::MallGoodsSub row = in;
    // An empty slug takes the title, on a local copy, so the caller's row is unchanged.
    if (row.Slug.empty()) row.Slug = row.Title;
    if (row.GoodId <= 0) throw std::runtime_error("good id is required");
    // The goods and the view must both belong to the row's shop; otherwise one shop could store a
    // copy on another's goods or view.
    if (svc::Goods().GetOne(ctx, row.GoodId).shop_id != row.ShopId) throw xerror::NO_PERMISSION_SHOP;
    if (service::mall::ShopView().GetOne(ctx, row.ViewId).ShopId != row.ShopId) throw xerror::VIEW_ERROR;
    // Saving a copy again overwrites the stored one, so callers need not tell a first save from a
    // later one.
    dao::MallGoodsSub.Ctx(ctx).Upsert(row);
}

// An empty result is normal and means the view has no copy; AdminInfo and AdminList then keep the
// base fields.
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

// Unlike GetOne, it throws NO_DATA when nothing is found or no ids are given. Goods without a copy
// are simply absent, so the result can be shorter than goodIds and must be matched by goods id,
// not by position.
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
