/*
 * Saves, reads and deletes the SKUs of a goods, each a combination with one value for every
 * property of the goods. A combination is stored as text such as "3:12;5:9", property id before
 * value id and sorted by property id; CheckEntry writes this form and ParsePropsIds reads it back.
 * A save checks the goods' owner, then the entries, and asks for a China tax rate only once a SKU
 * has its id. Detail reads turn the stored ids into the names and values of a view.
 */
#include "app/logic/admin/sku/skus.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "app/dao/mall_goods.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "app/logic/admin/sku/goods.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/qynapi.h"
#include "app/service/admin/skuprops.h"
#include "db/error.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace service::admin {

// Splits "3:12;5:9" into the property ids {3, 5} and the value ids {12, 9}; equal positions in the
// two lists belong together. An empty text or a trailing ';' leaves a part without a colon and is
// refused, so callers with a SKU without properties must test for the empty text first.
std::pair<std::vector<int64_t>, std::vector<int64_t>> ParsePropsIds(const std::string& propsIds) {
    auto bad = [&] { return std::runtime_error("props_ids format error:" + propsIds); };
    auto number = [&](std::string_view s) {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars stops at the first character that is no digit, so "12a" would pass as 12
        // without the comparison of end. A number too large for int64_t is caught through ec.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) throw bad();
        return v;
    };
    std::pair<std::vector<int64_t>, std::vector<int64_t>> out;
    std::string_view text = propsIds;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        size_t colon = part.find(':');
        // Each part needs exactly one colon; "3" and "3:1:2" are both refused.
        if (colon == std::string_view::npos || part.find(':', colon + 1) != std::string_view::npos) throw bad();
        out.first.push_back(number(part.substr(0, colon)));
        out.second.push_back(number(part.substr(colon + 1)));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace service::admin

namespace logic::admin {
namespace {

// What an entry check answers for each of its refusals: the coded errors of the SKU save, the
// plain texts of the per-view save.
struct EntryErrors {
    // Each of these must throw: CheckEntry goes on with the entry if one returns.
    std::function<void()> propTwice, notAllProps, comboTwice;
};

// Checks one entry's pairs against the goods' properties and the combinations met so far in the
// request; answers its props_ids text.
std::string CheckEntry(model::Context& ctx, std::vector<service::admin::PropId> pairs,
                       const std::set<int64_t>& goodsProps, std::set<std::string>& seen,
                       const EntryErrors& fail) {
    // Sorting by property id gives one text per combination, whatever the order in the request:
    // 5:9, 3:12 and 3:12, 5:9 both become "3:12;5:9". The search for repeated combinations
    // compares these texts and depends on it. The pairs are a copy, so the caller's entry keeps
    // its order.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.prop_id < b.prop_id; });
    std::set<int64_t> props;
    std::string text;
    for (const auto& p : pairs) {
        if (!props.insert(p.prop_id).second) fail.propTwice();
        // The answer is not used; the call can refuse the pair only by throwing.
        service::admin::SkuValues().GetByPropIdValueId(ctx, p.prop_id, p.value_id);
        if (!text.empty()) text += ';';
        text += std::to_string(p.prop_id) + ":" + std::to_string(p.value_id);
    }
    // Equality of the sets refuses both a missing property and one the goods does not have.
    if (props != goodsProps) fail.notAllProps();
    // seen is shared by all entries of a request, so a combination met in an earlier entry is
    // refused here.
    if (!seen.insert(text).second) fail.comboTwice();
    return text;
}

// Asks the sourcing platform for a saved SKU's China tax rate; the SKU stays saved whatever the
// answer, a failure is only logged.
void AskChinaRate(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId, const std::string& barcode,
                  double price) {
    try {
        service::admin::QynApi().QuerySkuTaxRate(ctx, shopId, goodId, skuId, barcode, price);
    } catch (const std::exception& e) {
        utility::Info("sku " + std::to_string(skuId) + " China tax rate not filed: " + e.what());
    }
}

// The set is what CheckEntry compares with. NO_DATA from GetByGoodId passes through to the caller
// of the save.
std::set<int64_t> GoodsPropIds(model::Context& ctx, int64_t goodId) {
    std::set<int64_t> ids;
    for (const auto& p : service::admin::SkuProps().GetByGoodId(ctx, goodId)) ids.insert(p.MallSkuProps.PropId);
    return ids;
}

}  // namespace

void sSkus::Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
                const std::vector<service::admin::SkuAddParam>& entries) {
    // Entries with an id are updated at once inside the loop, while new ones are gathered in fresh
    // and inserted together after it. The owner check and the goods' property ids are needed once
    // for the whole request.
    skucheck::ShopGoods(ctx, goodId, shopId);
    auto goodsProps = GoodsPropIds(ctx, goodId);
    const EntryErrors fail{[] { throw xerror::DATA_REPEAT; }, [] { throw xerror::DATA_NOT_EQUAL; },
                           [] { throw xerror::DATA_REPEAT; }};
    const auto& c = dao::MallSkus.Columns();
    std::set<std::string> seen;
    std::vector<entity::MallSkus> fresh;
    for (const auto& e : entries) {
        std::string propsIds = CheckEntry(ctx, e.prop_ids, goodsProps, seen, fail);
        // The update filters by goods as well as by SKU id, so an id of another goods changes
        // nothing.
        if (e.sku_id > 0) {
            db::Mapped([&] {
                dao::MallSkus.Ctx(ctx)
                    .Where(c.SkuId, e.sku_id)
                    .Where(c.GoodId, goodId)
                    .Update(db::Data{{c.GoodId, goodId},
                                     {c.ShopId, shopId},
                                     {c.PropsIds, propsIds},
                                     {c.Price, e.price},
                                     {c.OutId, e.out_id},
                                     {c.Barcode, e.barcode},
                                     {c.TaxRate, e.tax_rate},
                                     {c.SkuImage, e.sku_image}});
            });
            // Only a SKU of this goods: another id must not get a tax row under this shop.
            bool ofGoods = db::Mapped([&] {
                // Asks for the row itself, which also covers an update that left every column as
                // it was.
                return dao::MallSkus.Ctx(ctx).Where(c.SkuId, e.sku_id).Where(c.GoodId, goodId).Count() > 0;
            });
            if (ofGoods) AskChinaRate(ctx, shopId, goodId, e.sku_id, e.barcode, e.price);
            continue;
        }
        // New SKUs may only come from the default view; in another view only the existing ones can
        // be saved.
        if (viewId > 0) throw xerror::NO_PERMISSION_SHOP;
        entity::MallSkus row;
        row.ShopId = shopId;
        row.GoodId = goodId;
        row.PropsIds = std::move(propsIds);
        row.Price = e.price;
        row.OutId = e.out_id;
        row.Barcode = e.barcode;
        row.SkuImage = e.sku_image;
        fresh.push_back(std::move(row));
    }
    // A request with updates alone ends here, with nothing to insert.
    if (fresh.empty()) return;
    std::vector<db::Data> rows;
    // Only the columns named here are sent, so fields of the entity that were not filled, such as
    // the stock, stay out of the insert.
    for (const auto& r : fresh)
        rows.push_back(db::Data{{c.ShopId, r.ShopId},
                                {c.GoodId, r.GoodId},
                                {c.PropsIds, r.PropsIds},
                                {c.Price, r.Price},
                                {c.OutId, r.OutId},
                                {c.Barcode, r.Barcode},
                                {c.SkuImage, r.SkuImage}});
    auto inserted = db::Mapped([&] { return dao::MallSkus.Ctx(ctx).Insert(rows); });
    // The new rows by their combinations (unique within a request), from the statement's first
    // id on, so their tax rates are asked under their real ids.
    std::vector<std::string> combos;
    for (const auto& r : fresh) combos.push_back(r.PropsIds);
    // If the statement's first id is 41 and its combinations are "3:12" and "3:13", the new rows
    // are found from 41 on. An older SKU 20 with "3:12" is kept out by the lower bound.
    auto saved = db::Mapped([&] {
        return dao::MallSkus.Ctx(ctx)
            .Where(c.GoodId, goodId)
            .WhereIn(c.PropsIds, combos)
            .WhereGTE(c.SkuId, inserted.lastInsertId)
            .OrderAsc(c.SkuId)
            .All<entity::MallSkus>();
    });
    // Should a combination turn up twice in the read, the ascending order makes the lowest id the
    // one that is asked for, and just once.
    std::set<std::string> asked;
    for (const auto& r : saved)
        if (asked.insert(r.PropsIds).second) AskChinaRate(ctx, shopId, goodId, r.SkuId, r.Barcode, r.Price);
}

entity::MallSkus sSkus::GetBySkuId(model::Context& ctx, int64_t skuId) {
    return db::Mapped(
        [&] { return dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().SkuId, skuId).One<entity::MallSkus>(); });
}

// Reads the SKUs and then their goods in a second query, joined in memory. The result has the
// order of the database, not of skuIds, and leaves out ids without a row. A SKU whose goods is
// gone stays in the list with a default Goods.
std::vector<service::admin::Sku> sSkus::GetBySkuIds(model::Context& ctx, const std::vector<int64_t>& skuIds) {
    auto skus = dao::MallSkus.Ctx(ctx).WhereIn(dao::MallSkus.Columns().SkuId, skuIds).All<entity::MallSkus>();
    if (skus.empty()) throw std::runtime_error("sku信息不存在");
    std::vector<int64_t> goodIds;
    for (const auto& s : skus) goodIds.push_back(s.GoodId);
    std::unordered_map<int64_t, entity::MallGoods> goods;
    for (auto& g : dao::MallGoods.Ctx(ctx).WhereIn(dao::MallGoods.Columns().GoodId, goodIds).All<entity::MallGoods>())
        goods.emplace(g.GoodId, std::move(g));
    std::vector<service::admin::Sku> out;
    for (auto& s : skus) {
        service::admin::Sku one;
        // Copied, not moved, because several SKUs can share one goods.
        if (auto it = goods.find(s.GoodId); it != goods.end()) one.Goods = it->second;
        one.MallSkus = std::move(s);
        out.push_back(std::move(one));
    }
    return out;
}

std::vector<service::admin::SkuAndGoodDetail> sSkus::GetBySkuIdsViewId(model::Context& ctx,
                                                                       const std::vector<int64_t>& skuIds,
                                                                       int64_t viewId) {
    auto skus = GetBySkuIds(ctx, skuIds);
    // One SKU without stock or goods refuses the whole list. Stock is tested first over all of
    // them, so "out of stock" wins when both apply.
    for (const auto& s : skus)
        if (s.MallSkus.StockNum <= 0) throw std::runtime_error("out of stock");
    // GoodId 0 is the default Goods that GetBySkuIds leaves when it finds no goods row.
    for (const auto& s : skus)
        if (s.Goods.GoodId == 0) throw std::runtime_error("product does not exist");
    std::vector<int64_t> goodIds;
    for (const auto& s : skus) goodIds.push_back(s.Goods.GoodId);
    std::unordered_map<int64_t, model::GoodDetail> copies;
    try {
        for (auto& g : service::admin::GoodsSub().GetByGoodIds(ctx, goodIds, viewId)) copies.emplace(g.good_id, std::move(g));
    } catch (const xerror::Error& e) {
        // NO_DATA only means that the view has no copies of these goods, so the base data is used;
        // any other error goes on to the caller.
        if (e.Code() != xerror::NO_DATA.Code()) throw;
    }
    std::vector<service::admin::SkuAndGoodDetail> out;
    for (auto& s : skus) {
        service::admin::SkuAndGoodDetail d;
        d.Goods = model::GoodDetail::FromRow(s.Goods);
        // The base row is converted first and the view's copy applied on top, so goods without a
        // copy keep their base data.
        if (auto it = copies.find(d.Goods.good_id); it != copies.end()) model::ReplaceGoods(d.Goods, it->second);
        d.Content.Sku = std::move(s.MallSkus);
        out.push_back(std::move(d));
    }
    return out;
}

void sSkus::Delete(model::Context& ctx, int64_t goodId, int64_t skuId) {
    const auto& c = dao::MallSkus.Columns();
    db::Mapped([&] {
        auto q = dao::MallSkus.Ctx(ctx).Where(c.SkuId, skuId).Where(c.GoodId, goodId);
        // The row read is dropped; the delete is reached only if this read does not throw. Both
        // use the same filter, so the SKU must belong to the goods.
        q.One<entity::MallSkus>();
        q.Delete();
    });
}

std::vector<entity::MallSkus> sSkus::GetByGoodId(model::Context& ctx, int64_t goodId) {
    return dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().GoodId, goodId).All<entity::MallSkus>();
}

// The view id has no name because it is not used: the SKUs are the same for every view here.
std::vector<service::admin::SkusContent> sSkus::GetByGoodIdViewId(model::Context& ctx, int64_t goodId, int64_t) {
    std::vector<service::admin::SkusContent> out;
    for (auto& s : GetByGoodId(ctx, goodId)) out.push_back({std::move(s), 0, 0});
    return out;
}

std::map<int64_t, std::vector<service::admin::SkusContent>> sSkus::GetByGoodIdsViewId(
    model::Context& ctx, const std::vector<int64_t>& goodIds, int64_t) {
    std::map<int64_t, std::vector<service::admin::SkusContent>> out;
    if (goodIds.empty()) return out;
    const auto& c = dao::MallSkus.Columns();
    for (auto& s : dao::MallSkus.Ctx(ctx).WhereIn(c.GoodId, goodIds).OrderAsc(c.SkuId).All<entity::MallSkus>()) {
        // Taken before the row is moved into the list. A goods without SKUs gets no key in the
        // map.
        int64_t goodId = s.GoodId;
        out[goodId].push_back({std::move(s), 0, 0});
    }
    return out;
}

std::pair<std::vector<int64_t>, std::vector<int64_t>> sSkus::SelectValueIdBySkuPropsIds(const std::string& propsIds) {
    return service::admin::ParsePropsIds(propsIds);
}

// Answers stock and goods title by SKU id. Ids without a row are missing from the map, a SKU
// without its goods has an empty title, and NO_DATA is thrown when no id matches at all.
std::map<int64_t, service::admin::SkuStock> sSkus::GetStockNumBySkuIds(model::Context& ctx,
                                                                       const std::vector<int64_t>& skuIds) {
    return db::Mapped([&] {
        auto skus = dao::MallSkus.Ctx(ctx).WhereIn(dao::MallSkus.Columns().SkuId, skuIds).All<entity::MallSkus>();
        if (skus.empty()) throw xerror::NO_DATA;
        std::vector<int64_t> goodIds;
        for (const auto& s : skus) goodIds.push_back(s.GoodId);
        std::unordered_map<int64_t, std::string> titles;
        for (auto& g :
             dao::MallGoods.Ctx(ctx).WhereIn(dao::MallGoods.Columns().GoodId, goodIds).All<entity::MallGoods>())
            titles.emplace(g.GoodId, std::move(g.Title));
        std::map<int64_t, service::admin::SkuStock> out;
        for (const auto& s : skus) out[s.SkuId] = {s.StockNum, titles.count(s.GoodId) ? titles[s.GoodId] : ""};
        return out;
    });
}

void sSkus::UpdateBySkuId(model::Context& ctx, int64_t skuId, const std::map<std::string, db::Value>& columns) {
    db::Mapped([&] { dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().SkuId, skuId).Update(db::Data(columns)); });
}

void sSkus::IncrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) {
    const auto& c = dao::MallSkus.Columns();
    db::Mapped([&] {
        // The sum is computed by the database from its current value, so two calls that run at
        // once both count: a stock of 10 with two additions of 3 ends at 16. Reading first and
        // writing back could lose one of them.
        dao::MallSkus.Ctx(ctx).Where(c.SkuId, skuId).Update(db::Data().Set(c.StockNum, db::Expr{"`stock_num` + ?", {amount}}));
    });
}

void sSkus::DecrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) {
    const auto& c = dao::MallSkus.Columns();
    db::Mapped([&] {
        // Subtracts inside the statement too, so that simultaneous calls do not overwrite each
        // other's result.
        dao::MallSkus.Ctx(ctx).Where(c.SkuId, skuId).Update(db::Data().Set(c.StockNum, db::Expr{"`stock_num` - ?", {amount}}));
    });
}

service::admin::SkuViewDetail sSkus::GetSkuViewDetail(model::Context& ctx, int64_t goodId, int64_t skuId,
                                                      int64_t viewId) {
    auto sku = GetBySkuId(ctx, skuId);
    service::admin::SkuViewDetail out;
    if (!sku.PropsIds.empty()) {  // a SKU of goods without properties has none to name
        // Both lookups keep the order of the ids they get, which lets BuildProperties pair them by
        // position. "3:12;5:9" asks for values 12, 9 and names 3, 5, so value 12 lands under the
        // name of property 3.
        auto [propIds, valueIds] = service::admin::ParsePropsIds(sku.PropsIds);
        auto values = service::admin::SkuValuesSub().GetPropValueByValueIds(ctx, valueIds, viewId);
        auto names = service::admin::SkuPropsSub().GetSkuPropsByPropIds(ctx, propIds, viewId);
        out.prop_value = service::admin::SkuValues().BuildProperties(names, values);
    }
    // The view's title counts only when it is not empty; otherwise the base goods is read for its
    // title.
    auto sub = service::admin::GoodsSub().GetOne(ctx, goodId, viewId);
    if (sub && !sub->title.empty()) out.title = sub->title;
    else out.title = skucheck::Goods(ctx, goodId).title;
    return out;
}

service::admin::SkuListOut sSkus::GetByShopId(model::Context& ctx, const service::admin::SkuListInp& in) {
    // The search text picks the query; the page, size and total are reported in the same way for
    // both.
    auto page = in.q.empty() ? dao::MallSkus.GetListByShopId(ctx, in.shop_id, in.page, in.size)
                             : dao::MallSkus.GetListByShopIdQ(ctx, in.shop_id, in.page, in.size, in.q);
    service::admin::SkuListOut out{{}, in.page, in.size, page.Total};
    if (!page.List) return out;
    for (auto& s : *page.List) {
        service::admin::SkuInfo info;
        // A SKU whose goods is not found still adds an empty entry, so the list has as many
        // entries as the page has rows.
        auto goods = dao::MallGoods.GetGoodsInfoByGoodsId(ctx, s.GoodId);
        if (goods) {
            info.goods = std::move(*goods);
            try {
                info.prop_value = GetSkuViewDetail(ctx, s.GoodId, s.SkuId, in.view_id).prop_value;
            } catch (const std::exception&) {
                // A SKU whose texts cannot be read is listed without them.
            }
            // Moved only after the detail lookup above has used its ids.
            info.sku = std::move(s);
        }
        out.list.push_back(std::move(info));
    }
    return out;
}

// ---- per-view SKUs -------------------------------------------------------------------------

void sSkusSub::Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
                   const std::vector<service::admin::SkuSubAddParam>& entries) {
    // The goods and the view must both belong to shopId before any entry is looked at.
    skucheck::ShopGoods(ctx, goodId, shopId);
    skucheck::ViewOfShop(ctx, viewId, shopId);
    auto goodsProps = GoodsPropIds(ctx, goodId);
    const EntryErrors fail{[] { throw std::runtime_error("单个sku中不能有相同的规格类型"); },
                           [] { throw std::runtime_error("sku组合的规格id数据必须和总的sku规格一致"); },
                           [] { throw std::runtime_error("请求的sku数组中不能出先相同的组合规格数据"); }};
    std::set<std::string> seen;
    std::set<int64_t> skuIds;
    for (const auto& e : entries) {
        // Only the checks matter here; the combination text is dropped, since the per-view rows
        // are tied to sku_id and do not store it.
        CheckEntry(ctx, e.prop_ids, goodsProps, seen, fail);
        skuIds.insert(e.sku_id);
    }
    if (entries.empty()) return;
    // Rows only for SKUs of this goods.
    const auto& c = dao::MallSkus.Columns();
    int64_t known = db::Mapped([&] {
        return dao::MallSkus.Ctx(ctx)
            .Where(c.GoodId, goodId)
            .WhereIn(c.SkuId, std::vector<int64_t>(skuIds.begin(), skuIds.end()))
            .Count();
    });
    // skuIds is a set, so a repeated id counts once on both sides. With ids 41, 42 and 99, where
    // 99 is a SKU of another goods, the count is 2 against 3 and nothing is written.
    if (known != static_cast<int64_t>(skuIds.size())) throw xerror::NO_DATA;
    const auto& sc = dao::MallSkusSub.Columns();
    std::vector<db::Data> rows;
    for (const auto& e : entries)
        rows.push_back(db::Data{{sc.SkuId, e.sku_id},
                                {sc.ShopId, shopId},
                                {sc.GoodId, goodId},
                                {sc.ViewId, viewId},
                                {sc.TaxRate, e.tax_rate},
                                {sc.SkuImage, e.sku_image}});
    // All rows go in one upsert, so saving a view again goes through the same path as the first
    // save.
    dao::MallSkusSub.Ctx(ctx).Upsert(rows);
}

}  // namespace logic::admin
