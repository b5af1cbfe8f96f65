/*
 * Stores the properties of a goods with their values, and lays the texts of a shop view over them.
 * Base rows hold the default texts; a per-view row replaces a text only where its own is not
 * empty. The Add methods first check that goods, property, value and view belong together, and
 * write after that. SKUs name properties and values by id in their props_ids text, so inserting a
 * property, or removing a property or value by id, also deletes the SKUs that no longer fit.
 */
#include "app/logic/admin/sku/skuprops.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_sku_values_sub.h"
#include "app/dao/mall_skus.h"
#include "app/logic/admin/sku/goods.h"
#include "db/database.h"
#include "db/error.h"
#include "db/result.h"
#include "utility/record/record.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// A missing row of the older reads: UNKNOWN_ERROR, logged as "orm error" with the text.
[[noreturn]] void Missing(const char* text) { throw *xerror::ormError::HandleText(text); }

// The goods' property; a property of another goods counts as missing.
entity::MallSkuProps PropOfGoods(model::Context& ctx, int64_t propId, int64_t goodId) {
    // Info throws the same error for an id without a row, so a caller gets one answer for an
    // absent property and for one of another goods.
    auto prop = service::admin::SkuProps().Info(ctx, propId);
    if (prop.GoodId != goodId) Missing("sku_prop data is null");
    return prop;
}

// Whether one of the ";"-separated parts of `propsIds` is `pair` as a whole.
bool HoldsPair(std::string_view propsIds, std::string_view pair) {
    // Cuts the text at each ';' and compares whole parts, because a plain substring search would
    // find "3:1" inside "3:12". With "1:4;3:12" the parts are "1:4" and "3:12", and only these two
    // pairs are held. After the last part start becomes size + 1, which ends the loop; an empty
    // text still counts as one empty part.
    size_t start = 0;
    while (start <= propsIds.size()) {
        size_t end = propsIds.find(';', start);
        if (end == std::string_view::npos) end = propsIds.size();
        if (propsIds.substr(start, end - start) == pair) return true;
        start = end + 1;
    }
    return false;
}

// The value columns of a property row joined with one of its values (no value: ValueId none).
struct JoinedValue {
    // The outer join leaves value_id null for a property without values; the optional keeps that
    // apart from a real id.
    std::optional<int64_t> ValueId;
    std::string Text;
    std::string ImgUrl;
    int32_t Ai = 1;
    // These names must match the aliases in the select of GetByGoodIdsViewId. The value_ prefix
    // keeps them apart from the property's own columns, which come in the same row through p.*.
    static constexpr auto fields = std::tuple{
        rec::Field{"value_id", &JoinedValue::ValueId},
        rec::Field{"value_text", &JoinedValue::Text},
        rec::Field{"value_img_url", &JoinedValue::ImgUrl},
        rec::Field{"value_ai", &JoinedValue::Ai},
    };
};

}  // namespace

// ---- properties -------------------------------------------------------------------------

int64_t sSkuProps::Add(model::Context& ctx, int64_t goodId, int64_t propId, int64_t viewId,
                       const std::string& propName, int64_t shopId) {
    // Ownership is checked ahead of both branches, so neither the rename nor the insert reaches
    // another shop's goods.
    skucheck::ShopGoods(ctx, goodId, shopId);
    const auto& c = dao::MallSkuProps.Columns();
    // A positive id means a rename. The goods filter keeps the update away from a property of
    // another goods, and the id is returned as it came.
    if (propId > 0) {
        dao::MallSkuProps.Ctx(ctx)
            .Where(c.GoodId, goodId)
            .Where(c.PropId, propId)
            .Update(db::Data{{c.PropName, propName}, {c.ShopId, shopId}});
        return propId;
    }
    // The base row is shared by all views, so a new one may only come from the default view; the
    // rename above does not look at viewId.
    if (viewId > 0) throw std::runtime_error("只有默认视图下才可以新增规格");
    // The name is looked up first, so adding it again answers the existing id and leaves the
    // goods' SKUs in place.
    auto same = db::Mapped([&] {
        return dao::MallSkuProps.Ctx(ctx)
            .Where(c.GoodId, goodId)
            .Where(c.PropName, propName)
            .Where(c.ShopId, shopId)
            .First<entity::MallSkuProps>();
    });
    if (same) return same->PropId;
    // A new property makes every SKU of the goods incomplete: they go with its insert.
    int64_t id = 0;
    // The deletion and the insert share one transaction, so the SKUs are not lost when the
    // property cannot be stored. The queries inside use the ctx handed to the lambda, not the
    // outer one it hides.
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        try {
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().GoodId, goodId).Delete();
        } catch (const db::DbError& e) {
            throw std::runtime_error(std::string("delete skus fail : ") + e.what());
        }
        try {
            id = dao::MallSkuProps.Ctx(ctx).InsertAndGetId(
                db::Data{{c.GoodId, goodId}, {c.PropName, propName}, {c.ShopId, shopId}, {c.Ai, 0}});
        } catch (const db::DbError&) {
            throw std::runtime_error("不能重复添加");
        }
    });
    return id;
}

// First answers an empty optional when nothing matches; that becomes the logged error here, so
// callers can use the returned row without a test of their own.
entity::MallSkuProps sSkuProps::Info(model::Context& ctx, int64_t propId) {
    const auto& c = dao::MallSkuProps.Columns();
    auto row = db::Mapped(
        [&] { return dao::MallSkuProps.Ctx(ctx).Where(c.PropId, propId).First<entity::MallSkuProps>(); });
    if (!row) Missing("sku_prop data is null");
    return *row;
}

// An empty optional from the read becomes NO_DATA, which also stops a SKU save that needs the
// property ids.
std::vector<model::PropsAllValues> sSkuProps::GetByGoodId(model::Context& ctx, int64_t goodId) {
    auto all = dao::MallSkuProps.GetAllByGoodId(ctx, goodId);
    if (!all) throw xerror::NO_DATA;
    return std::move(*all);
}

// Runs the batch read for one goods. A goods without properties has no key in the batch's map and
// gives an empty list here, not an error.
std::vector<service::admin::OutputSkuInfo> sSkuProps::GetByGoodIdViewId(model::Context& ctx, int64_t goodId,
                                                                        int64_t viewId) {
    auto all = GetByGoodIdsViewId(ctx, {goodId}, viewId);
    auto it = all.find(goodId);
    return it == all.end() ? std::vector<service::admin::OutputSkuInfo>{} : std::move(it->second);
}

// Works in three steps: one join reads the base rows of all the goods, two more reads fetch the
// view's overrides, and the merge happens in memory. So there are at most three queries, however
// many goods are asked for.
std::map<int64_t, std::vector<service::admin::OutputSkuInfo>> sSkuProps::GetByGoodIdsViewId(
    model::Context& ctx, const std::vector<int64_t>& goodIds, int64_t viewId) {
    std::map<int64_t, std::vector<service::admin::OutputSkuInfo>> out;
    if (goodIds.empty()) return out;
    const auto& spc = dao::MallSkuPropsSub.Columns();
    const auto& svc = dao::MallSkuValuesSub.Columns();
    std::vector<entity::MallSkuProps> props;
    std::vector<entity::MallSkuValues> values;
    std::unordered_map<int64_t, entity::MallSkuPropsSub> subProps;
    std::unordered_map<int64_t, entity::MallSkuValuesSub> subValues;
    db::Mapped([&] {
        // The properties with their values in one read: a row per value (one with no value for
        // a property without any), properties in id order and each one's values in id order.
        db::Result rows = dao::MallSkuProps.Ctx(ctx)
                              .As("p")
                              .LeftJoin(dao::MallSkuValues.Meta(), "v", "v.prop_id = p.prop_id")
                              .Fields("p.*, v.value_id AS value_id, v.prop_value AS value_text, "
                                      "v.img_url AS value_img_url, v.ai AS value_ai")
                              .WhereIn("p.good_id", goodIds)
                              .OrderAsc("p.prop_id")
                              .OrderAsc("v.value_id")
                              .Select();
        // Splits each joined row into its property and its value. Rows with (property, value) of
        // (5, 7), (5, 8) and (6, null) give the properties 5 and 6 and the values 7 and 8.
        for (size_t i = 0; i < rows.Rows(); ++i) {
            entity::MallSkuProps prop;
            db::ScanOne(rows, i, prop);
            JoinedValue value;
            db::ScanOne(rows, i, value);
            // Comparing with the last property is enough because the rows are ordered by prop_id;
            // without that order a property could be listed twice.
            if (props.empty() || props.back().PropId != prop.PropId) props.push_back(std::move(prop));
            if (!value.ValueId) continue;
            entity::MallSkuValues v;
            v.ValueId = *value.ValueId;
            // Read from the list, since prop itself may just have been moved into it.
            v.PropId = props.back().PropId;
            v.PropValue = std::move(value.Text);
            v.ImgUrl = std::move(value.ImgUrl);
            v.Ai = value.Ai;
            values.push_back(std::move(v));
        }
        if (props.empty()) return;
        // The default view has no per-view rows: its texts are the base rows.
        if (viewId == 0) return;
        // Overrides are keyed by property id for the merge below; emplace keeps the first row if
        // an id comes twice.
        for (auto& r : dao::MallSkuPropsSub.Ctx(ctx)
                           .WhereIn(spc.GoodId, goodIds)
                           .Where(spc.ViewId, viewId)
                           .All<entity::MallSkuPropsSub>())
            subProps.emplace(r.PropId, std::move(r));
        for (auto& r : dao::MallSkuValuesSub.Ctx(ctx)
                           .WhereIn(svc.GoodId, goodIds)
                           .Where(svc.ViewId, viewId)
                           .All<entity::MallSkuValuesSub>())
            subValues.emplace(r.ValueId, std::move(r));
    });
    // The groups hold pointers into values, so that vector must not change from here on.
    std::unordered_map<int64_t, std::vector<const entity::MallSkuValues*>> byProp;
    for (const auto& v : values) byProp[v.PropId].push_back(&v);
    for (const auto& p : props) {
        // Starts from the base texts with view_id 0, which stays 0 when the view has no row for
        // this property.
        service::admin::OutputSkuInfo o{p.PropId, p.PropName, p.ImgUrl, 0, p.Ai, {}};
        // An empty override text leaves the base text standing, while view_id and ai are taken
        // from the per-view row in any case. A base name "Colour" under an override with an empty
        // name and the image "b.png" stays "Colour" and shows "b.png".
        if (auto it = subProps.find(o.prop_id); it != subProps.end()) {
            if (!it->second.PropName.empty()) o.prop_name = it->second.PropName;
            if (!it->second.ImgUrl.empty()) o.img_url = it->second.ImgUrl;
            o.view_id = it->second.ViewId;
            o.ai = it->second.Ai;
        }
        // A property without values gets an empty group from the map, hence an empty values list.
        // Values are merged by the same rule as their property.
        for (const auto* v : byProp[p.PropId]) {
            service::admin::OutputValue ov{v->ValueId, v->PropValue, v->ImgUrl, 0, v->Ai};
            if (auto it = subValues.find(v->ValueId); it != subValues.end()) {
                if (!it->second.PropValue.empty()) ov.prop_value = it->second.PropValue;
                if (!it->second.ImgUrl.empty()) ov.img_url = it->second.ImgUrl;
                ov.view_id = it->second.ViewId;
                ov.ai = it->second.Ai;
            }
            o.values.push_back(std::move(ov));
        }
        // Appending in the order of props keeps each goods' properties in id order. A goods
        // without properties gets no key.
        out[p.GoodId].push_back(std::move(o));
    }
    return out;
}

// Matches by name within the goods and deletes the property row alone; DeleteByPropId is the one
// that takes values and SKUs along.
void sSkuProps::Delete(model::Context& ctx, int64_t goodId, const std::string& propName) {
    const auto& c = dao::MallSkuProps.Columns();
    dao::MallSkuProps.Ctx(ctx).Where(c.GoodId, goodId).Where(c.PropName, propName).Delete();
}

// A SKU has to combine one value of every property of its goods, so all SKUs of the goods go, not
// only some. The ownership check runs inside the same transaction and ahead of the deletions,
// which end with the property row itself.
void sSkuProps::DeleteByPropId(model::Context& ctx, int64_t goodId, int64_t propId) {
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        PropOfGoods(ctx, propId, goodId);
        db::Mapped([&] {
            dao::MallSkus.Ctx(ctx).Where(dao::MallSkus.Columns().GoodId, goodId).Delete();
            dao::MallSkuValues.Ctx(ctx).Where(dao::MallSkuValues.Columns().PropId, propId).Delete();
            dao::MallSkuProps.Ctx(ctx).Where(dao::MallSkuProps.Columns().PropId, propId).Delete();
        });
    });
}

// ---- per-view properties -----------------------------------------------------------------

void sSkuPropsSub::Add(model::Context& ctx, const entity::MallSkuPropsSub& row) {
    // The shop comes from the goods, and the view must belong to that shop; then the property must
    // belong to the goods. The row is stored only when all of this holds.
    auto goods = skucheck::Goods(ctx, row.GoodId);
    skucheck::ViewOfShop(ctx, row.ViewId, goods.shop_id);
    PropOfGoods(ctx, row.PropId, row.GoodId);
    dao::MallSkuPropsSub.Ctx(ctx).Upsert(row);
}

// Answers the view's own rows without the base texts, so a property or value the view does not
// override is absent here.
model::SubPropsAllValues sSkuPropsSub::GetByGoodId(model::Context& ctx, int64_t goodId, int64_t viewId) {
    const auto& pc = dao::MallSkuPropsSub.Columns();
    const auto& vc = dao::MallSkuValuesSub.Columns();
    return db::Mapped([&] {
        model::SubPropsAllValues out;
        out.Props = dao::MallSkuPropsSub.Ctx(ctx)
                        .Where(pc.GoodId, goodId)
                        .Where(pc.ViewId, viewId)
                        .All<entity::MallSkuPropsSub>();
        out.Values = dao::MallSkuValuesSub.Ctx(ctx)
                         .Where(vc.GoodId, goodId)
                         .Where(vc.ViewId, viewId)
                         .All<entity::MallSkuValuesSub>();
        return out;
    });
}

// Collects the base names by id, puts the view's non-empty names over them, then walks ids to
// build the answer. So names follow the order of ids, a repeated id repeats its name, and an id
// without a property is skipped, which makes the answer shorter than ids.
std::vector<std::string> sSkuPropsSub::GetSkuPropsByPropIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                            int64_t viewId) {
    const auto& c = dao::MallSkuProps.Columns();
    const auto& sc = dao::MallSkuPropsSub.Columns();
    std::unordered_map<int64_t, std::string> names;
    db::Mapped([&] {
        for (auto& p : dao::MallSkuProps.Ctx(ctx).WhereIn(c.PropId, ids).All<entity::MallSkuProps>())
            names[p.PropId] = std::move(p.PropName);
        for (auto& s : dao::MallSkuPropsSub.Ctx(ctx)
                           .WhereIn(sc.PropId, ids)
                           .Where(sc.ViewId, viewId)
                           .All<entity::MallSkuPropsSub>()) {
            // An override without a base row among the names is ignored; it never adds a name.
            auto it = names.find(s.PropId);
            if (it != names.end() && !s.PropName.empty()) it->second = std::move(s.PropName);
        }
    });
    std::vector<std::string> out;
    for (int64_t id : ids)
        if (auto it = names.find(id); it != names.end()) out.push_back(it->second);
    return out;
}

// ---- values -------------------------------------------------------------------------------

int64_t sSkuValues::Add(model::Context& ctx, int64_t viewId, const entity::MallSkuValues& row) {
    // The goods, property and shop are taken from the row itself, and they must fit together
    // before anything is written.
    skucheck::ShopGoods(ctx, row.GoodId, row.ShopId);
    PropOfGoods(ctx, row.PropId, row.GoodId);
    const auto& c = dao::MallSkuValues.Columns();
    if (row.ValueId > 0) {
        db::Mapped(
            [&] { dao::MallSkuValues.Ctx(ctx).Where(c.GoodId, row.GoodId).Where(c.ValueId, row.ValueId).Update(row); });
        return row.ValueId;
    }
    // Like a new property, a new value may only come from the default view; the update above does
    // not look at viewId.
    if (viewId > 0) throw xerror::NO_PERMISSION_SHOP;
    return db::Mapped([&] {
        auto same = dao::MallSkuValues.Ctx(ctx)
                        .Where(c.GoodId, row.GoodId)
                        .Where(c.PropId, row.PropId)
                        .Where(c.PropValue, row.PropValue)
                        .First<entity::MallSkuValues>();
        // A text the property already has is not inserted again; its existing id is answered
        // instead.
        if (same) return same->ValueId;
        return dao::MallSkuValues.Ctx(ctx).InsertAndGetId(row);
    });
}

dao::PropValueOne sSkuValues::GetByPropIdValueId(model::Context& ctx, int64_t propId, int64_t valueId) {
    return dao::MallSkuValues.GetByPropIdValueId(ctx, propId, valueId);
}

entity::MallSkuValues sSkuValues::Info(model::Context& ctx, int64_t valueId) {
    return dao::MallSkuValues.Info(ctx, valueId);
}

std::vector<entity::MallSkuValues> sSkuValues::GetAllByPropId(model::Context& ctx, int64_t propId) {
    return dao::MallSkuValues.Ctx(ctx).Where(dao::MallSkuValues.Columns().PropId, propId).All<entity::MallSkuValues>();
}

void sSkuValues::Delete(model::Context& ctx, int64_t goodId, int64_t propId, int64_t valueId) {
    const auto& c = dao::MallSkuValues.Columns();
    const auto& sc = dao::MallSkus.Columns();
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        auto value = db::Mapped(
            [&] { return dao::MallSkuValues.Ctx(ctx).Where(c.ValueId, valueId).First<entity::MallSkuValues>(); });
        // The value must belong to both the goods and the property given, otherwise the throw
        // comes before any deletion.
        if (!value || value->GoodId != goodId || value->PropId != propId) Missing("data is null");
        // Written the way props_ids stores a pair: property 3 and value 12 give "3:12". A SKU with
        // "1:4;3:12" is then deleted, and one with "1:4;3:120" stays.
        std::string pair = std::to_string(propId) + ":" + std::to_string(valueId);
        db::Mapped([&] {
            for (const auto& sku : dao::MallSkus.Ctx(ctx).Where(sc.GoodId, goodId).All<entity::MallSkus>())
                if (HoldsPair(sku.PropsIds, pair)) dao::MallSkus.Ctx(ctx).Where(sc.SkuId, sku.SkuId).Delete();
            dao::MallSkuValues.Ctx(ctx).Where(c.ValueId, valueId).Delete();
        });
    });
}

// The texts come in the order the database returns the rows, not in that of ids, and an id without
// a row is left out. No row at all is NO_DATA.
std::vector<std::string> sSkuValues::GetPropValueByValueIds(model::Context& ctx, const std::vector<int64_t>& ids) {
    const auto& c = dao::MallSkuValues.Columns();
    auto rows =
        db::Mapped([&] { return dao::MallSkuValues.Ctx(ctx).WhereIn(c.ValueId, ids).All<entity::MallSkuValues>(); });
    if (rows.empty()) throw xerror::NO_DATA;
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(std::move(r.PropValue));
    return out;
}

// Pairs the lists by position and stops at the shorter one: names {Colour, Size} with values {Red}
// give only Colour = Red. If a name comes twice the later value wins, and the result is sorted by
// name.
std::map<std::string, std::string> sSkuValues::BuildProperties(const std::vector<std::string>& names,
                                                               const std::vector<std::string>& values) {
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) out[names[i]] = values[i];
    return out;
}

// ---- per-view values ---------------------------------------------------------------------

void sSkuValuesSub::Add(model::Context& ctx, const entity::MallSkuValuesSub& row) {
    // The same chain of checks as for a per-view property, with one link more: the value must
    // belong to the goods and the property named in the row.
    auto goods = skucheck::Goods(ctx, row.GoodId);
    skucheck::ViewOfShop(ctx, row.ViewId, goods.shop_id);
    PropOfGoods(ctx, row.PropId, row.GoodId);
    auto value = service::admin::SkuValues().Info(ctx, row.ValueId);
    if (value.GoodId != row.GoodId || value.PropId != row.PropId) throw std::runtime_error("data is null");
    dao::MallSkuValuesSub.Ctx(ctx).Upsert(row);
}

// Follows the order of ids and falls back to the base text, as GetSkuPropsByPropIds does, but
// throws when none of the ids has a base value. GetSkuViewDetail needs this order to match values
// with names.
std::vector<std::string> sSkuValuesSub::GetPropValueByValueIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                               int64_t viewId) {
    const auto& c = dao::MallSkuValues.Columns();
    const auto& sc = dao::MallSkuValuesSub.Columns();
    std::unordered_map<int64_t, std::string> texts;
    db::Mapped([&] {
        for (auto& v : dao::MallSkuValues.Ctx(ctx).WhereIn(c.ValueId, ids).All<entity::MallSkuValues>())
            texts[v.ValueId] = std::move(v.PropValue);
    });
    if (texts.empty()) throw xerror::NO_DATA;
    auto subs = db::Mapped([&] {
        return dao::MallSkuValuesSub.Ctx(ctx)
            .WhereIn(sc.ValueId, ids)
            .Where(sc.ViewId, viewId)
            .All<entity::MallSkuValuesSub>();
    });
    for (auto& s : subs)
        if (auto it = texts.find(s.ValueId); it != texts.end() && !s.PropValue.empty()) it->second = std::move(s.PropValue);
    std::vector<std::string> out;
    for (int64_t id : ids)
        if (auto it = texts.find(id); it != texts.end()) out.push_back(it->second);
    return out;
}

}  // namespace logic::admin
