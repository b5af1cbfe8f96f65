/*
 * Builds one page of a shop's goods with SKUs, warehouse stock and attributes, from separate reads
 * joined in memory by id. Paging picks the base or the view road; both check the conditions before
 * touching the database, count and read the goods, gather SKUs and warehouses, and end in
 * Complete. While a page is built, each SKU's props_ids text is appended to a list parallel to the
 * SKUs, and Complete walks the two in step. A failed goods, SKU, warehouse or stock read ends the
 * query, whereas a failed attribute read is logged and leaves the SKU in the page without
 * attributes.
 */
#include "app/service/queryservice/querysku.h"

#include <charconv>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_sku_values_sub.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "app/dao/mall_warehouse.h"
#include "app/dao/mall_warehouse_stock.h"
#include "app/model/entity/mall_goods_sub.h"
#include "app/model/entity/mall_skus_sub.h"
#include "app/model/entity/mall_warehouse.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "db/error.h"
#include "db/model.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace queryservice {
namespace {

// ---- attributes ---------------------------------------------------------------------------

std::string IdsText(const std::vector<int64_t>& ids) {
    // Log text for an id list: {7, 8} gives "[7,8]" and an empty list "[]".
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "]";
}

// Dumps the rows themselves as a JSON array, so that a log line about unequal counts shows which
// rows were found. The pointers must not be null.
template <class Row>
std::string RowsText(const std::vector<const Row*>& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rec::ToJson(*rows[i]).dump();
    return out + "]";
}

// The property and value rows of a set of SKUs, read at once and keyed by id; a failed read
// keeps its text, so each SKU reports it as its own.
template <class PropRow, class ValueRow>
struct AttrRows {
    // A failed or skipped read leaves its map empty, so the error has to be looked at before
    // emptiness means "no such rows".
    std::unordered_map<int64_t, PropRow> props;
    std::unordered_map<int64_t, ValueRow> values;
    // Kept apart because one read can fail while the other succeeds; BuildAttrs then logs the one
    // that applies.
    std::optional<std::string> propError, valueError;
};

// Runs one read for a set of ids and keys its rows by the member that key points to. An exception
// derived from std::exception ends here as text in error; it doesn't reach the page query.
template <class Row, class Read>
void Fill(std::unordered_map<int64_t, Row>& into, std::optional<std::string>& error,
          const std::set<int64_t>& ids, Read read, int64_t Row::*key) {
    // Without ids there is nothing to look up: no read is made, and both the map and the error
    // stay unset.
    if (ids.empty()) return;
    try {
        // emplace keeps the first row when two share an id.
        for (auto& r : read(std::vector<int64_t>(ids.begin(), ids.end()))) into.emplace(r.*key, std::move(r));
    } catch (const std::exception& e) {
        error = e.what();
    }
}

// The rows of those ids, each found id once (as an IN read answers them).
template <class Row>
std::vector<const Row*> Found(const std::unordered_map<int64_t, Row>& rows, const std::vector<int64_t>& ids) {
    // The pointers lead into the map, so it must outlive the result. They come in ascending id
    // order, not pair order, which is why BuildAttrs uses them for counts and logs and pairs names
    // with values through the maps.
    std::vector<const Row*> out;
    for (int64_t id : std::set<int64_t>(ids.begin(), ids.end()))
        if (auto it = rows.find(id); it != rows.end()) out.push_back(&it->second);
    return out;
}

// Joins one SKU's id pairs with rows already read, without touching the database. The tests run
// from properties to values, so a SKU logs at most one line, for the first thing that stops it.
template <class PropRow, class ValueRow>
std::vector<SkuAttr> BuildAttrs(const std::string& propsIds, const AttrRows<PropRow, ValueRow>& rows) {
    auto [propIds, valueIds] = splitAttr(propsIds);
    if (propIds.empty() || valueIds.empty()) return {};
    const std::string ids = IdsText(propIds);
    if (rows.propError) {
        utility::Error("获取商品规格名称失败:" + ids + " " + *rows.propError);
        return {};
    }
    auto props = Found(rows.props, propIds);
    if (props.empty()) {
        utility::Error("获取到了空的商品规格名称:" + ids);
        return {};
    }
    if (rows.valueError) {
        utility::Error("获取商品规格值失败:" + ids + " " + *rows.valueError);
        return {};
    }
    auto values = Found(rows.values, valueIds);
    if (values.empty()) {
        utility::Error("获取到了空的商品规格值:" + ids);
        return {};
    }
    // Distinct ids found are compared, not pairs. For "7:70;8:81" with value 81 missing, two
    // properties stand against one value and the SKU gets no attributes at all.
    if (props.size() != values.size()) {
        utility::Error("获取到的商品规格名称和规格值不对称:" + RowsText(props) + " " + RowsText(values));
        return {};
    }
    std::vector<SkuAttr> out;
    for (size_t i = 0; i < propIds.size(); ++i) {
        auto p = rows.props.find(propIds[i]);
        auto v = rows.values.find(valueIds[i]);
        // Equal counts can still hide gaps. If property 7 and value 70 are both missing from
        // "7:70;8:81", the counts are one and one; the first pair is skipped here and 8:81 is
        // kept.
        if (p == rows.props.end() || v == rows.values.end()) continue;
        out.push_back({p->second.PropName, v->second.PropValue});
    }
    return out;
}

// The pairs' ids of every props_ids text.
std::pair<std::set<int64_t>, std::set<int64_t>> AllIds(const std::vector<std::string>& texts) {
    // Sets, because SKUs of one page often share properties: "7:70" and "7:71" ask for property 7
    // once and for values 70 and 71.
    std::pair<std::set<int64_t>, std::set<int64_t>> out;
    for (const auto& t : texts) {
        auto [p, v] = splitAttr(t);
        out.first.insert(p.begin(), p.end());
        out.second.insert(v.begin(), v.end());
    }
    return out;
}

using BaseAttrRows = AttrRows<entity::MallSkuProps, entity::MallSkuValues>;
using SubAttrRows = AttrRows<entity::MallSkuPropsSub, entity::MallSkuValuesSub>;

// Two reads at most serve every SKU of the page, however many texts come in.
BaseAttrRows ReadBaseAttrs(model::Context& ctx, const std::vector<std::string>& texts) {
    auto [propIds, valueIds] = AllIds(texts);
    BaseAttrRows rows;
    Fill(
        rows.props, rows.propError, propIds,
        [&](const std::vector<int64_t>& ids) {
            // Not wrapped in db::Mapped as the other reads are: Fill catches the exception and
            // keeps its text for the log.
            return dao::MallSkuProps.Ctx(ctx)
                .WhereIn(dao::MallSkuProps.Columns().PropId, ids)
                .All<entity::MallSkuProps>();
        },
        &entity::MallSkuProps::PropId);
    Fill(
        rows.values, rows.valueError, valueIds,
        [&](const std::vector<int64_t>& ids) {
            return dao::MallSkuValues.Ctx(ctx)
                .WhereIn(dao::MallSkuValues.Columns().ValueId, ids)
                .All<entity::MallSkuValues>();
        },
        &entity::MallSkuValues::ValueId);
    return rows;
}

// The view's counterpart of ReadBaseAttrs. Rows must match the id and the view, so an id that
// exists just in another view counts as not found.
SubAttrRows ReadSubAttrs(model::Context& ctx, const std::vector<std::string>& texts, int64_t viewId) {
    auto [propIds, valueIds] = AllIds(texts);
    SubAttrRows rows;
    const auto& pc = dao::MallSkuPropsSub.Columns();
    const auto& vc = dao::MallSkuValuesSub.Columns();
    Fill(
        rows.props, rows.propError, propIds,
        [&](const std::vector<int64_t>& ids) {
            return dao::MallSkuPropsSub.Ctx(ctx)
                .WhereIn(pc.PropId, ids)
                .Where(pc.ViewId, viewId)
                .All<entity::MallSkuPropsSub>();
        },
        &entity::MallSkuPropsSub::PropId);
    Fill(
        rows.values, rows.valueError, valueIds,
        [&](const std::vector<int64_t>& ids) {
            return dao::MallSkuValuesSub.Ctx(ctx)
                .WhereIn(vc.ValueId, ids)
                .Where(vc.ViewId, viewId)
                .All<entity::MallSkuValuesSub>();
        },
        &entity::MallSkuValuesSub::ValueId);
    return rows;
}

// ---- conditions ---------------------------------------------------------------------------

db::Value One(const Value& v) {
    // For criteria that compare with a single value. A Value holding a list matches none of these
    // and becomes a null database value.
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

// The reverse of One: a Value holding a single value gives an empty list.
std::vector<db::Value> List(const Value& v) {
    std::vector<db::Value> out;
    std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            // Decided at compile time, since the loop wouldn't compile for a number and would
            // split a plain string into characters.
            if constexpr (std::is_same_v<X, std::vector<int64_t>> || std::is_same_v<X, std::vector<double>> ||
                          std::is_same_v<X, std::vector<std::string>>)
                for (const auto& e : x) out.emplace_back(e);
        },
        v);
    return out;
}

// Narrows q by the checked conditions. Each whitelisted field names a fixed column of the road's
// table (a field the table lacks is dropped); eq, in and like are the only criteria applied, each
// as a fixed comparison with bound values.
db::Model Narrow(db::Model q, const Checker& checker,
                 const std::map<std::string, std::string_view>& columns) {
    // Each applied condition is added to what q already holds, so the shop and view filters set by
    // the caller stay in force.
    for (const auto& c : checker.Conditions()) {
        auto col = columns.find(c.field);
        if (col == columns.end()) continue;
        // The checker stores the raw text, so the value is converted here. Callers run Check
        // first, which has already thrown for a condition it refuses.
        auto v = checker.GetValue(c.criteria, c.field, c.value);
        if (!v) continue;
        // A like value such as "shirt" is bound as "%shirt%" and matches anywhere in the column.
        // That branch needs the Value to hold a string, as std::get throws for another type.
        if (c.criteria == Criteria::Eq)
            q = q.Where(col->second, One(*v));
        else if (c.criteria == Criteria::In)
            q = q.WhereIn(col->second, List(*v));
        else if (c.criteria == Criteria::Like)
            q = q.WhereLike(col->second, "%" + std::get<std::string>(*v) + "%", db::Like::Pattern);
    }
    return q;
}

// ---- stock --------------------------------------------------------------------------------

struct Warehouses {
    // Filled from the same rows as names: ids limits the stock read, names labels its rows.
    std::vector<uint64_t> ids;
    std::unordered_map<uint64_t, std::string> names;
};

// Never returns an empty set, so StocksOf can pass ids to its IN filter without a test of its own.
Warehouses ShopWarehouses(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped([&] {
        return dao::MallWarehouse.Ctx(ctx)
            .Where(dao::MallWarehouse.Columns().ShopId, shopId)
            .All<entity::MallWarehouse>();
    });
    if (rows.empty()) throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    Warehouses w;
    for (auto& r : rows) {
        w.ids.push_back(r.WarehouseId);
        // The name is moved out of the row, which isn't used again.
        w.names.emplace(r.WarehouseId, std::move(r.Name));
    }
    return w;
}

// The stock rows of those SKUs in the shop's warehouses, by SKU in the order read. A SKU without
// any row gets none.
std::unordered_map<int64_t, std::vector<Stock>> StocksOf(model::Context& ctx,
                                                         const std::vector<int64_t>& skuIds,
                                                         const Warehouses& w) {
    std::unordered_map<int64_t, std::vector<Stock>> out;
    // Goods may have no SKUs; the stock read is then skipped.
    if (skuIds.empty()) return out;
    const auto& c = dao::MallWarehouseStock.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallWarehouseStock.Ctx(ctx)
            .WhereIn(c.SkuId, skuIds)
            .WhereIn(c.WarehouseId, w.ids)
            .OrderAsc(c.Id)
            .All<entity::MallWarehouseStock>();
    });
    for (const auto& r : rows) {
        // The read is limited to w.ids, so a name is expected; the empty text is the fallback.
        auto name = w.names.find(r.WarehouseId);
        out[r.SkuId].push_back({r.WarehouseId, name == w.names.end() ? "" : name->second, r.StockQuantity});
    }
    return out;
}

// Collects one id member of each row for an IN filter, keeping row order and duplicates.
template <class Row>
std::vector<int64_t> Ids(const std::vector<Row>& rows, int64_t Row::*key) {
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.*key);
    return ids;
}

// Stocks, attributes and titles of the page's SKUs, the SKUs in goods order.
template <class Attrs>
void Complete(model::Context& ctx, std::vector<GoodsDetails>& page, const Warehouses& w,
              const std::vector<std::string>& texts, const Attrs& attrRows) {
    // One flat list over the whole page, so that stock takes a single read and not one per goods
    // or SKU.
    std::vector<int64_t> skuIds;
    for (const auto& g : page)
        for (const auto& s : g.skus) skuIds.push_back(s.Sku.SkuId);
    auto stocks = StocksOf(ctx, skuIds, w);
    // Runs across goods without restarting: with two SKUs in the first goods and one in the
    // second, they take texts[0], texts[1] and texts[2]. A caller that adds a SKU without its
    // text, or in another order, shifts the attributes of those after it.
    size_t i = 0;
    for (auto& g : page) {
        for (auto& s : g.skus) {
            // The list is moved out of the map, which relies on a SKU id appearing once in the
            // page. A SKU without stock rows keeps its empty list.
            if (auto it = stocks.find(s.Sku.SkuId); it != stocks.end()) s.stocks = std::move(it->second);
            s.attrs = BuildAttrs(texts[i++], attrRows);
            s.title = g.Goods.Title;
        }
    }
}

}  // namespace

// ---- props_ids ----------------------------------------------------------------------------

std::pair<std::vector<int64_t>, std::vector<int64_t>> splitAttr(const std::string& propsIds) {
    // Accepts a part just when the whole of it is a number that fits 64 bits: "70" and "-7" pass,
    // while "", "+7", " 7", "7x" and an overflowing number fail.
    auto number = [](std::string_view s, int64_t& v) {
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && ec == std::errc() && end == s.data() + s.size();
    };
    std::pair<std::vector<int64_t>, std::vector<int64_t>> out;
    std::string_view text = propsIds;
    size_t start = 0;
    // With "7:70;8:81" (nine characters) the parts start at 0 and 5, then start becomes 10 and the
    // loop ends. An empty text or a trailing ";" gives one empty part, which has no colon and is
    // skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        start = end + 1;
        size_t colon = part.find(':');
        // Exactly one colon is required, so "7:70:1" is dropped whole.
        if (colon == std::string_view::npos || part.find(':', colon + 1) != std::string_view::npos) continue;
        int64_t p = 0, v = 0;
        // Both numbers are read before either is stored. The two lists thus keep equal length and
        // index i names one pair in both, which BuildAttrs relies on.
        if (!number(part.substr(0, colon), p) || !number(part.substr(colon + 1), v)) continue;
        out.first.push_back(p);
        out.second.push_back(v);
    }
    return out;
}

// The page's batch path with a list of one text.
std::vector<SkuAttr> getSKUProp(model::Context& ctx, const std::string& propsIds) {
    return BuildAttrs(propsIds, ReadBaseAttrs(ctx, {propsIds}));
}

std::vector<SkuAttr> getSKUSubProp(model::Context& ctx, const std::string& propsIds, int64_t viewId) {
    return BuildAttrs(propsIds, ReadSubAttrs(ctx, {propsIds}, viewId));
}

// ---- the query ----------------------------------------------------------------------------

QuerySKU::QuerySKU(int64_t page, int64_t size, int64_t shopId, int64_t viewId,
                   std::vector<QueryCondition> conds)
    : page_(page), size_(size), shopId_(shopId), viewId_(viewId), conds_(std::move(conds)) {}

QuerySKU NewQuerySKU(int64_t page, int64_t size, int64_t shopId, int64_t viewId,
                     std::vector<QueryCondition> conds) {
    return QuerySKU(page, size, shopId, viewId, std::move(conds));
}

// Both roads return the same types, so callers needn't know which tables were read.
std::pair<std::vector<GoodsDetails>, int64_t> QuerySKU::Paging(model::Context& ctx) const {
    return viewId_ == 0 ? goodsPaging(ctx) : goodsSubPaging(ctx);
}

std::pair<std::vector<GoodsDetails>, int64_t> QuerySKU::goodsPaging(model::Context& ctx) const {
    // Comes before any read, so a refused condition costs no database work.
    Checker checker = NewChecker(conds_, GetCondFields());
    checker.Check();
    const auto& gc = dao::MallGoods.Columns();
    // The goods table has no view column: a view_id condition has nothing to narrow here.
    static const std::map<std::string, std::string_view> columns = {{"title", gc.Title}};
    // The shop filter is set apart from the conditions, so they can't widen the result to another
    // shop.
    auto q = Narrow(dao::MallGoods.Ctx(ctx).Where(gc.ShopId, shopId_), checker, columns);
    // Counted without page limits: with 45 matches and a size of 20 the total is 45, however many
    // goods this page holds.
    int64_t total = db::Mapped([&] { return q.Count(); });
    auto goods =
        db::Mapped([&] { return q.OrderAsc(gc.GoodId).Page(page_, size_).All<entity::MallGoods>(); });
    // Also ensures that the SKU read below has at least one goods id.
    if (goods.empty()) throw xerror::NO_GOODS_INFO;
    const auto& sc = dao::MallSkus.Columns();
    // Ordered by SKU id; the grouping below appends in read order, so the SKUs of each goods keep
    // it.
    auto skus = db::Mapped([&] {
        return dao::MallSkus.Ctx(ctx)
            .WhereIn(sc.GoodId, Ids(goods, &entity::MallGoods::GoodId))
            .OrderAsc(sc.SkuId)
            .All<entity::MallSkus>();
    });
    // Read after the goods test, so a shop lacking both goods and warehouses reports
    // NO_GOODS_INFO.
    Warehouses w = ShopWarehouses(ctx, shopId_);

    std::unordered_map<int64_t, std::vector<entity::MallSkus>> byGoods;
    for (auto& s : skus) byGoods[s.GoodId].push_back(std::move(s));
    std::vector<GoodsDetails> page;
    std::vector<std::string> texts;
    for (auto& g : goods) {
        GoodsDetails d;
        // Looked up before g is moved away below. Goods without SKUs get an empty list here and
        // stay in the page.
        for (auto& s : byGoods[g.GoodId]) {
            // Copied before s is moved into the page on the next line. The empty braces there are
            // stocks, attributes and title, which Complete fills.
            texts.push_back(s.PropsIds);
            d.skus.push_back({std::move(s), {}, {}, {}});
        }
        d.Goods = std::move(g);
        page.push_back(std::move(d));
    }
    // The attribute rows are read while the arguments are evaluated, thus before the stock read
    // inside Complete.
    Complete(ctx, page, w, texts, ReadBaseAttrs(ctx, texts));
    return {std::move(page), total};
}

// Reads the view's goods first, so they decide the total and the order, then lays each over its
// base row. The result has the base row types, as in goodsPaging.
std::pair<std::vector<GoodsDetails>, int64_t> QuerySKU::goodsSubPaging(model::Context& ctx) const {
    Checker checker = NewChecker(conds_, GetCondFields());
    checker.Check();
    const auto& gsc = dao::MallGoodsSub.Columns();
    // Built on the first call and kept for later ones, so the column names it views must live as
    // long.
    static const std::map<std::string, std::string_view> columns = {{"title", gsc.Title},
                                                                    {"view_id", gsc.ViewId}};
    // A view_id condition comes on top of the fixed view filter. Asking for view 5 in a query for
    // view 3 therefore matches nothing and ends in NO_GOODS_INFO.
    auto q = Narrow(dao::MallGoodsSub.Ctx(ctx).Where(gsc.ShopId, shopId_).Where(gsc.ViewId, viewId_), checker,
                    columns);
    int64_t total = db::Mapped([&] { return q.Count(); });
    auto subs =
        db::Mapped([&] { return q.OrderAsc(gsc.GoodId).Page(page_, size_).All<entity::MallGoodsSub>(); });
    if (subs.empty()) throw xerror::NO_GOODS_INFO;
    // Read ahead of the base rows, so a shop without warehouses is reported before a missing base
    // goods or SKU.
    Warehouses w = ShopWarehouses(ctx, shopId_);
    auto goodIds = Ids(subs, &entity::MallGoodsSub::GoodId);

    // Base goods: every view row needs its own, of this shop (checked goods by goods below).
    const auto& gc = dao::MallGoods.Columns();
    // Keyed by goods id for the merge below. Base goods of another shop aren't read and so count
    // as missing.
    std::unordered_map<int64_t, entity::MallGoods> bases;
    for (auto& g : db::Mapped([&] {
             return dao::MallGoods.Ctx(ctx)
                 .WhereIn(gc.GoodId, goodIds)
                 .Where(gc.ShopId, shopId_)
                 .All<entity::MallGoods>();
         }))
        bases.emplace(g.GoodId, std::move(g));

    // The view's SKUs of those goods, each with its base SKU.
    const auto& ssc = dao::MallSkusSub.Columns();
    // Must stay unchanged until the page is built, as byGoods points into it.
    auto subSkus = db::Mapped([&] {
        return dao::MallSkusSub.Ctx(ctx)
            .WhereIn(ssc.GoodId, goodIds)
            .Where(ssc.ViewId, viewId_)
            .OrderAsc(ssc.SkuId)
            .All<entity::MallSkusSub>();
    });
    std::unordered_map<int64_t, entity::MallSkus> baseSkus;
    // With no view SKUs the base read is skipped, and the goods go out with empty SKU lists.
    if (!subSkus.empty()) {
        const auto& sc = dao::MallSkus.Columns();
        for (auto& s : db::Mapped([&] {
                 return dao::MallSkus.Ctx(ctx)
                     .WhereIn(sc.SkuId, Ids(subSkus, &entity::MallSkusSub::SkuId))
                     .All<entity::MallSkus>();
             }))
            baseSkus.emplace(s.SkuId, std::move(s));
    }

    // Pointers suffice because the merge copies fields and leaves the view rows as they are.
    std::unordered_map<int64_t, std::vector<const entity::MallSkusSub*>> byGoods;
    for (const auto& s : subSkus) byGoods[s.GoodId].push_back(&s);
    std::vector<GoodsDetails> page;
    std::vector<std::string> texts;
    for (const auto& sub : subs) {
        auto found = bases.find(sub.GoodId);
        // One missing base row fails the whole page; the goods aren't silently left out, which
        // would make the page disagree with the total.
        if (found == bases.end()) throw xerror::NO_GOODS_INFO;
        const auto& base = found->second;
        GoodsDetails d;
        auto& g = d.Goods;
        // From here to UpdateTime the values are the view's own, even where they are empty;
        // nothing falls back to the base row.
        g.GoodId = sub.GoodId;
        g.ShopId = sub.ShopId;
        g.CatId = sub.CatId;
        g.Title = sub.Title;
        g.SubTitle = sub.SubTitle;
        g.Desc = sub.Desc;
        g.Note = sub.Note;
        g.VideoUrl = sub.VideoUrl;
        g.ImageUrl = sub.ImageUrl;
        g.ImageUrl1 = sub.ImageUrl1;
        g.ImageUrl2 = sub.ImageUrl2;
        g.ImageUrl3 = sub.ImageUrl3;
        g.ImageUrl4 = sub.ImageUrl4;
        g.Slug = sub.Slug;
        g.CreateTime = sub.CreateTime;
        g.UpdateTime = sub.UpdateTime;
        // These come from the base row, so every view of the goods shows the same ones.
        g.Cid = base.Cid;
        g.OnShelves = base.OnShelves;
        g.Isgift = base.Isgift;
        g.Rate = base.Rate;
        g.SalesNum = base.SalesNum;
        g.Weight = base.Weight;
        // Taken from neither row: it is zero in a view whatever the base row holds.
        g.Ai = 0;
        for (const auto* s : byGoods[sub.GoodId]) {
            auto b = baseSkus.find(s->SkuId);
            // As with goods, a single view SKU without its base fails the page.
            if (b == baseSkus.end()) throw xerror::NO_SKU_INFO;
            entity::MallSkus sku;
            sku.SkuId = s->SkuId;
            sku.ShopId = s->ShopId;
            sku.GoodId = s->GoodId;
            sku.PropsIds = s->PropsIds;
            sku.Barcode = s->Barcode;
            sku.SkuImage = s->SkuImage;
            // Price, stock number, outer id and sale flag are the base SKU's. StockNum is separate
            // from the per-warehouse quantities that Complete adds.
            sku.Price = b->second.Price;
            sku.StockNum = b->second.StockNum;
            sku.OutId = b->second.OutId;
            sku.IsForSale = b->second.IsForSale;
            // The view's text, not the base SKU's, so its ids are looked up in the view's
            // attribute rows. Copied before sku is moved.
            texts.push_back(sku.PropsIds);
            d.skus.push_back({std::move(sku), {}, {}, {}});
        }
        page.push_back(std::move(d));
    }
    Complete(ctx, page, w, texts, ReadSubAttrs(ctx, texts, viewId_));
    return {std::move(page), total};
}

}  // namespace queryservice
