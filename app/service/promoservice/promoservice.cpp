/*
 * Works out what one promotion code gives on a checkout preview. NewPromoFormPromoCode loads the
 * code row, its condition and the member's cached record into a Promo, which the benefit methods
 * read and leave unchanged. Two helpers resolve the code's scope: CountedLines for measuring the
 * threshold and ForEachPairing for per-item discounts, both using the goods-list rows and, for
 * categories, GoodsCategories. Each benefit method clears its output, builds a detail aside and
 * moves it in last, so an exception leaves the output empty. DiscountOrderInfo lowers prices from
 * the cached details first; PriceMinThreshold then recomputes TotalPayment from the prices it is
 * handed.
 */
#include "app/service/promoservice/promoservice.h"

#include <charconv>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/dao/mall_benefit_effect_scope_goods_list.h"
#include "app/dao/mall_benefit_scope_goods_list.h"
#include "app/dao/mall_cats.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_skus.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/service/admin/goods.h"
#include "db/dao.h"
#include "db/error.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace promoservice {

namespace {

using money::Decimal;

Decimal Dec(double v) { return Decimal::FromDouble(v); }
const Decimal kHundred{100};

// Effect scopes of a code's goods list.
constexpr int kScopeShop = 0;
constexpr int kScopeGoods = 1;
constexpr int kScopeCategory = 2;
constexpr int kScopeSku = 3;
// Tests a plain range, so the four scope values must stay contiguous from kScopeShop to kScopeSku.
// A new scope also needs a case in RowNames, or it would be known here yet name no line.
bool KnownScope(int scope) { return scope >= kScopeShop && scope <= kScopeSku; }

using GoodsListRow = entity::MallBenefitEffectScopeGoodsList;
using CandidateRow = entity::MallBenefitScopeGoodsList;

// The goods-list rows of the code under its current effect scope.
std::vector<GoodsListRow> GoodsListOf(model::Context& ctx, const entity::MallBenefitCode& code) {
    const auto& c = dao::MallBenefitEffectScopeGoodsList.Columns();
    return db::Mapped([&] {
        return dao::MallBenefitEffectScopeGoodsList.Ctx(ctx)
            .Where(c.CodeId, code.Id)
            .Where(c.EffectScopeType, code.EffectScopeType)
            .All<GoodsListRow>();
    });
}

// The rows of `table` whose `column` is one of `ids`, in one IN read; none without ids. A failed
// read is its coded error.
template <class Row>
std::vector<Row> RowsIn(model::Context& ctx, const db::Dao& table, std::string_view column,
                        const std::set<int64_t>& ids) {
    if (ids.empty()) return {};
    std::vector<int64_t> list(ids.begin(), ids.end());
    return db::Mapped([&] { return table.Ctx(ctx).WhereIn(column, list).template All<Row>(); });
}

// The goods rows of a set of goods and their categories, read once: three IN reads (goods,
// their categories, the parents of those). A failure is kept and raised by the lookup that
// needs the rows, as a per-line read would raise it.
class GoodsCategories {
public:
    GoodsCategories(model::Context& ctx, const std::set<int64_t>& goodIds) {
        // Without ids both maps stay empty and no failure is kept, so a later lookup answers
        // NO_DATA.
        if (goodIds.empty()) return;
        try {
            auto rows =
                RowsIn<entity::MallGoods>(ctx, dao::MallGoods, dao::MallGoods.Columns().GoodId, goodIds);
            for (auto& r : rows) goods_.emplace(r.GoodId, std::move(r));
        } catch (...) {
            // The constructor does not throw for a failed read. Categories are not read after
            // this, because their ids come from the goods rows.
            goodsFailure_ = std::current_exception();
            return;
        }
        // Two rounds are enough because CategoryOf climbs one level at most. With goods in
        // category 12 whose PCatId is 3, the first round reads 12 and the second reads 3.
        try {
            std::set<int64_t> catIds;
            for (const auto& [id, row] : goods_) catIds.insert(row.CatId);
            ReadCats(ctx, catIds);
            std::set<int64_t> parents;
            for (const auto& [id, row] : cats_)
                if (row.PCatId != 0 && !cats_.contains(row.PCatId)) parents.insert(row.PCatId);
            ReadCats(ctx, parents);
        } catch (...) {
            // A failure in either round blocks every category lookup, even for rows the first
            // round did read.
            catsFailure_ = std::current_exception();
        }
    }

    // The goods row; NO_DATA when it does not exist, the read's error when the read failed
    // (NO_DATA too with `goodsFailureIsNoData`).
    const entity::MallGoods& Goods(int64_t goodId, bool goodsFailureIsNoData = false) const {
        // The kept failure is tested before the map, since the map is empty after a failed read
        // and a lookup would otherwise report missing data instead of the real error.
        if (goodsFailure_) {
            if (goodsFailureIsNoData) throw xerror::NO_DATA;
            std::rethrow_exception(goodsFailure_);
        }
        auto it = goods_.find(goodId);
        if (it == goods_.end()) throw xerror::NO_DATA;
        return it->second;
    }

    // The goods' category, or its parent when it has one.
    int64_t CategoryOf(int64_t goodId, bool goodsFailureIsNoData = false) const {
        // Category 12 with PCatId 3 answers 3; category 3 with PCatId 0 answers 3 itself. So
        // goods-list rows match on the parent's id, and a row holding 12 does not match here. The
        // flag covers a failed goods read; a failed category read is still raised as it was.
        const auto& cat = Cat(Goods(goodId, goodsFailureIsNoData).CatId);
        return cat.PCatId == 0 ? cat.CatId : Cat(cat.PCatId).CatId;
    }

private:
    void ReadCats(model::Context& ctx, const std::set<int64_t>& ids) {
        auto rows = RowsIn<entity::MallCats>(ctx, dao::MallCats, dao::MallCats.Columns().CatId, ids);
        for (auto& r : rows) cats_.emplace(r.CatId, std::move(r));
    }
    const entity::MallCats& Cat(int64_t catId) const {
        if (catsFailure_) std::rethrow_exception(catsFailure_);
        auto it = cats_.find(catId);
        if (it == cats_.end()) throw xerror::NO_DATA;
        return it->second;
    }

    std::map<int64_t, entity::MallGoods> goods_;
    std::map<int64_t, entity::MallCats> cats_;
    std::exception_ptr goodsFailure_;
    std::exception_ptr catsFailure_;
};

// Collects goods of this one shop, so a GoodsCategories built from the result must not be asked
// about another shop's lines: their goods would be reported as NO_DATA.
std::set<int64_t> GoodsOfShopLines(const dao::OrderComponent& preview, int64_t shopId) {
    std::set<int64_t> ids;
    for (const auto& line : preview.OrderItems)
        if (line.ShopId == shopId) ids.insert(line.GoodId);
    return ids;
}

// Whether a goods-list row names the line (its goods, its category or its SKU by scope).
bool RowNames(int scope, const GoodsListRow& row, const entity::MallOrderItems& line, int64_t category) {
    switch (scope) {
        case kScopeGoods:
            return row.GoodId == line.GoodId;
        case kScopeCategory:
            return row.CategoryId == category;
        case kScopeSku:
            return row.SkuId == line.SkuId;
        default:
            return false;
    }
}

// Calls f(line) once per pairing of a line of the code's shop with a goods-list row that names
// it, lines in preview order and rows in the order read; scope 0 pairs every line of the shop
// once. Answers false for an unknown scope (no pairing).
template <class F>
bool ForEachPairing(model::Context& ctx, const entity::MallBenefitCode& code,
                    const dao::OrderComponent& preview, F&& f) {
    int scope = code.EffectScopeType;
    // The answer false lets callers leave their output blank, which differs from a known scope
    // that happens to match no line.
    if (!KnownScope(scope)) return false;
    if (scope == kScopeShop) {
        for (const auto& line : preview.OrderItems)
            if (line.ShopId == code.ShopId) f(line);
        return true;
    }
    auto rows = GoodsListOf(ctx, code);
    // Stays empty for goods and SKU scopes, which saves the category reads they have no use for.
    std::optional<GoodsCategories> cats;
    if (scope == kScopeCategory) cats.emplace(ctx, GoodsOfShopLines(preview, code.ShopId));
    for (const auto& line : preview.OrderItems) {
        // This test has to come before the category lookup, because cats holds the goods of this
        // shop's lines and no others.
        if (line.ShopId != code.ShopId) continue;
        // The lookup runs even when no goods-list row exists, so missing goods or category data
        // fails the call either way. The 0 for other scopes is ignored by RowNames.
        int64_t category = cats ? cats->CategoryOf(line.GoodId) : 0;
        // There is no break after a match: a line named by two rows calls f twice and so yields
        // two discount entries.
        for (const auto& row : rows)
            if (RowNames(scope, row, line, category)) f(line);
    }
    return true;
}

// The indexes of the lines that count towards the code's threshold, each once, in preview order.
std::vector<size_t> CountedLines(model::Context& ctx, const entity::MallBenefitCode& code,
                                 const dao::OrderComponent& preview) {
    // Uses the same scope rules as ForEachPairing but collapses the pairings. A line named by two
    // rows appears once here, so its amount and item count enter the threshold once.
    std::vector<size_t> out;
    int scope = code.EffectScopeType;
    if (!KnownScope(scope)) return out;
    std::vector<GoodsListRow> rows;
    std::optional<GoodsCategories> cats;
    if (scope != kScopeShop) rows = GoodsListOf(ctx, code);
    if (scope == kScopeCategory) cats.emplace(ctx, GoodsOfShopLines(preview, code.ShopId));
    for (size_t i = 0; i < preview.OrderItems.size(); ++i) {
        const auto& line = preview.OrderItems[i];
        if (line.ShopId != code.ShopId) continue;
        // Shop scope counts the line straight away, and rows is empty in that case, so the loop
        // below adds nothing.
        bool counts = scope == kScopeShop;
        int64_t category = cats ? cats->CategoryOf(line.GoodId) : 0;
        for (const auto& row : rows) counts = counts || RowNames(scope, row, line, category);
        if (counts) out.push_back(i);
    }
    return out;
}

// Answers the first order of the shop, or null without one. The pointer refers into
// preview.SubOrders and lasts as long as that vector is not changed.
const entity::MallOrder* ShopOrder(const dao::OrderComponent& preview, int64_t shopId) {
    for (const auto& o : preview.SubOrders)
        if (o.ShopId == shopId) return &o;
    return nullptr;
}

// The scoped amount (threshold kind 0, a failure is BENEFIT_CODE_LOCK_MIN_AMOUNT_ERROR) or item
// count (kind 1, a failure passes) of the code; none for any other kind.
std::optional<Decimal> ScopedMeasure(model::Context& ctx, int kind, const entity::MallBenefitCode& code,
                                     dao::OrderComponent& preview) {
    // Measuring by amount goes through PriceMinThreshold, which rewrites TotalPayment on the
    // shop's lines; this is why the preview is not const here. Measuring by count changes nothing.
    if (kind == dao::kThresholdAmount) {
        try {
            return Dec(PriceMinThreshold(ctx, code, preview));
        } catch (const std::exception&) {
            throw xerror::BENEFIT_CODE_LOCK_MIN_AMOUNT_ERROR;
        }
    }
    if (kind == dao::kThresholdCount) return Decimal(NumMinThreshold(ctx, code, preview));
    return std::nullopt;
}

// How many times the threshold is met: floor(round(measure ÷ threshold)); the amount threshold
// is in cents. A stored threshold of 0 gives 1; a kind without threshold 0.
int64_t GiftMultiplier(model::Context& ctx, const dao::Person& threshold, const entity::MallBenefitCode& code,
                       dao::OrderComponent& preview) {
    auto measure = ScopedMeasure(ctx, threshold.Type, code, preview);
    if (!measure) return 0;
    // Must stay ahead of the division below, which would otherwise divide by zero.
    if (threshold.MinThreshold == 0) return 1;
    Decimal per = Decimal(threshold.MinThreshold);
    if (threshold.Type == dao::kThresholdAmount) per = per.Div(kHundred);
    // A threshold of 5000 cents is 50, so an amount of 120 gives 2.4 and then 2. Rounding to 2
    // places before the floor keeps a tiny residue in the measure from costing a multiple:
    // 99.99999999 ÷ 50 becomes 2.00 and counts as 2. A result that does not fit int64 gives 0.
    return measure->Div(per).Round().RoundTo(0, money::Rounding::Floor).ToInt64().value_or(0);
}

// Accepts the text only when the number uses all of it: "12" gives 12, while "12a", an empty text
// or a value too large for int64 gives none.
std::optional<int64_t> WholeId(std::string_view text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The (property id, value id) pairs of a SKU's props_ids "p:v;p:v"; a pair without ":" (or not
// made of two numbers) adds nothing.
std::vector<std::pair<int64_t, int64_t>> PropPairs(std::string_view propsIds) {
    std::vector<std::pair<int64_t, int64_t>> out;
    // Takes one pair off the front per round and shortens the view, so the loop ends.
    // "1:10;x;2:20" gives (1,10) and (2,20); a trailing ";" leaves an empty rest and ends the
    // loop.
    while (!propsIds.empty()) {
        auto semi = propsIds.find(';');
        std::string_view pair = propsIds.substr(0, semi);
        propsIds = semi == std::string_view::npos ? std::string_view{} : propsIds.substr(semi + 1);
        auto colon = pair.find(':');
        if (colon == std::string_view::npos) continue;
        auto prop = WholeId(pair.substr(0, colon));
        auto value = WholeId(pair.substr(colon + 1));
        if (prop && value) out.emplace_back(*prop, *value);
    }
    return out;
}

// Property and value names of a set of SKUs, read once.
struct PropNames {
    std::map<int64_t, std::string> props;   // prop_id -> prop_name
    std::map<int64_t, std::string> values;  // value_id -> prop_value

    PropNames(model::Context& ctx, const std::vector<entity::MallSkus>& skus) {
        // Ids are gathered over all the SKUs first, so the names cost one read per table however
        // many SKUs there are.
        std::set<int64_t> propIds, valueIds;
        for (const auto& s : skus)
            for (const auto& [p, v] : PropPairs(s.PropsIds)) {
                propIds.insert(p);
                valueIds.insert(v);
            }
        for (const auto& r : RowsIn<entity::MallSkuProps>(ctx, dao::MallSkuProps,
                                                          dao::MallSkuProps.Columns().PropId, propIds))
            props[r.PropId] = r.PropName;
        for (const auto& r : RowsIn<entity::MallSkuValues>(ctx, dao::MallSkuValues,
                                                           dao::MallSkuValues.Columns().ValueId, valueIds))
            values[r.ValueId] = r.PropValue;
    }

    // The SKU's properties as a JSON object {name: value} with sorted keys; a pair whose
    // property or value row is gone is left out.
    std::string Text(std::string_view propsIds) const {
        nlohmann::json obj = nlohmann::json::object();  // keys kept sorted
        for (const auto& [p, v] : PropPairs(propsIds)) {
            auto name = props.find(p);
            auto value = values.find(v);
            // Keyed by property name, so when two pairs share a name the later value replaces the
            // earlier one. Without usable pairs the text is "{}".
            if (name != props.end() && value != values.end()) obj[name->second] = value->second;
        }
        return obj.dump();
    }
};

// Whether a candidate row offers the SKU under the code's candidate kind.
bool CandidateOffers(int benefitScope, const CandidateRow& row, const entity::MallSkus& sku,
                     const GoodsCategories& cats) {
    // The effect-scope constants serve here for the candidate kind too. Kind 0 and unknown kinds
    // offer nothing, so a gift line under them is refused.
    switch (benefitScope) {
        case kScopeGoods:
            return row.GoodId == sku.GoodId;
        case kScopeCategory:
            return row.TargetId == cats.CategoryOf(sku.GoodId);
        case kScopeSku:
            return row.SkuId == sku.SkuId;
        default:
            return false;
    }
}

}  // namespace

Promo NewPromoFormPromoCode(model::Context& ctx, std::string_view code, int64_t memberId,
                            std::string_view previewSerialId) {
    // The order of reads matters: the condition is found through the id of the code row, so that
    // row has to be loaded first.
    Promo p;
    p.Code = std::string(code);
    const auto& c = dao::MallBenefitCode.Columns();
    p.CodeRow = db::Mapped([&] {
        return dao::MallBenefitCode.Ctx(ctx).Where(c.PromotionCode, p.Code).One<entity::MallBenefitCode>();
    });
    const auto& cc = dao::MallBenefitCondition.Columns();
    p.Condition = db::Mapped([&] {
        return dao::MallBenefitCondition.Ctx(ctx)
            .Where(cc.CodeId, p.CodeRow.Id)
            .One<entity::MallBenefitCondition>();
    });
    try {
        p.Cache = preorder::Cache(ctx).GetPromo(memberId, previewSerialId);
    } catch (const xerror::Error& e) {
        // Just the absence of a record is treated as an empty one. Other errors go on to the
        // caller, since swallowing them would make codes already applied look as if there were
        // none.
        if (!(e == xerror::NO_CACHE)) throw;
        p.Cache = dao::Promo{};
        p.Cache.PreviewSerialId = std::string(previewSerialId);
    }
    return p;
}

double PriceMinThreshold(model::Context& ctx, const entity::MallBenefitCode& code,
                         dao::OrderComponent& preview) {
    // Has to run before the sums, which read TotalPayment. It covers the shop's lines outside the
    // scope as well: price 19.99 with 3 items becomes 59.97 whether or not the line counts.
    for (auto& line : preview.OrderItems)
        if (line.ShopId == code.ShopId)
            line.TotalPayment = (Dec(line.Price) * Decimal(line.Num)).Round().ToDouble();
    auto counted = CountedLines(ctx, code, preview);
    // Shop scope adds plain doubles and does not round the sum, while the other scopes add
    // decimals and round to 2 places after each line.
    if (code.EffectScopeType == kScopeShop) {
        double sum = 0;
        for (size_t i : counted) sum += preview.OrderItems[i].TotalPayment;
        return sum;
    }
    Decimal sum;
    for (size_t i : counted) sum = (sum + Dec(preview.OrderItems[i].TotalPayment)).Round();
    return sum.ToDouble();
}

int64_t NumMinThreshold(model::Context& ctx, const entity::MallBenefitCode& code,
                        const dao::OrderComponent& preview) {
    Decimal sum;
    for (size_t i : CountedLines(ctx, code, preview)) sum += Decimal(preview.OrderItems[i].Num);
    // A count that does not fit int64 is answered as 0.
    return sum.Truncate(0).ToInt64().value_or(0);
}

namespace {

// Fills the fields the four benefit types share. The summaries keep their defaults until the
// benefit method sets its own.
dao::PromoDetail DetailOf(const Promo& p, const dao::Person& threshold) {
    dao::PromoDetail d;
    d.ShopId = p.CodeRow.ShopId;
    d.PromoCode = p.Code;
    d.PromoType = p.CodeRow.BenefitType;
    d.RuleType = static_cast<int8_t>(threshold.Type);
    return d;
}

}  // namespace

void Promo::NoFixedDiscount(model::Context& ctx, dao::OrderComponent& preview, const dao::Person& threshold,
                            dao::PromoDetail& out) const {
    // Clearing first means that an early return or an exception cannot leave an earlier code's
    // result in place. The threshold supplies RuleType here and is not tested, so whether it is
    // met is for the caller to settle.
    out = {};
    dao::PromoDetail d = DetailOf(*this, threshold);
    const Decimal rate = Decimal(Condition.OffPercent).Div(kHundred);
    const Decimal cap(CodeRow.MaxBenefitAmount);
    bool served = ForEachPairing(ctx, CodeRow, preview, [&](const entity::MallOrderItems& line) {
        Decimal price = Dec(line.Price);
        // Percent off per unit: OffPercent 15 on a price of 19.99 is 2.9985, rounded to 3.00.
        Decimal off = (price * rate).Round();
        // Tested before the cap, so a percentage that takes more than the price gives no entry
        // even when the cap would have brought it below the price.
        if (off > price) return;
        // The cap applies to each unit's discount, not to the order's total. 20 percent of 200 is
        // 40, and a MaxBenefitAmount of 30 makes it 30; 0 or less means no cap.
        if (CodeRow.MaxBenefitAmount > 0 && off > cap) off = cap;
        d.ItemsLevelSummaries.push_back({line.SkuId, off.ToDouble()});
    });
    // For an unknown scope the output stays blank. A known scope without pairings still gives a
    // detail with the shop and code filled in and no entries.
    if (served) out = std::move(d);
}

void Promo::FixedAmountDiscount(model::Context& ctx, dao::OrderComponent& preview,
                                const dao::Person& threshold, dao::PromoDetail& out) const {
    out = {};
    dao::PromoDetail d = DetailOf(*this, threshold);
    const Decimal amount = Decimal(Condition.BenefitAmount).Div(kHundred);
    // The once-per-order form asks just for one line of the shop: neither the goods list nor the
    // line's price is looked at. A BenefitAmount of 500 gives 5, and the break keeps it to a
    // single amount.
    if (CodeRow.OrderUseLimit == 1) {
        for (const auto& line : preview.OrderItems)
            if (line.ShopId == CodeRow.ShopId) {
                d.OrderLevelSummary = amount.ToDouble();
                break;
            }
        out = std::move(d);
        return;
    }
    bool served = ForEachPairing(ctx, CodeRow, preview, [&](const entity::MallOrderItems& line) {
        // A price equal to the amount still qualifies and is reduced to 0; a lower price gets no
        // entry, so the discount never exceeds the unit price at hand.
        if (amount > Dec(line.Price)) return;
        d.ItemsLevelSummaries.push_back({line.SkuId, amount.ToDouble()});
    });
    if (served) out = std::move(d);
}

void Promo::FullDelivery(model::Context& ctx, dao::OrderComponent& preview, const dao::Person& threshold,
                         const std::vector<entity::MallOrderItems>& gifts, int64_t viewId,
                         dao::PromoDetail& out) const {
    out = {};
    const int scope = CodeRow.EffectScopeType;
    // Other scopes, and a preview without an order of the code's shop, end with a blank output and
    // no error.
    if (scope != kScopeGoods && scope != kScopeCategory) return;
    if (!ShopOrder(preview, CodeRow.ShopId)) return;
    dao::PromoDetail d = DetailOf(*this, threshold);

    // A category code needs a line (of any shop) in one of its categories.
    if (scope == kScopeCategory) {
        auto rows = GoodsListOf(ctx, CodeRow);
        std::set<int64_t> goodIds;
        for (const auto& line : preview.OrderItems) goodIds.insert(line.GoodId);
        GoodsCategories cats(ctx, goodIds);
        bool listed = false;
        for (const auto& line : preview.OrderItems) {
            // The flag turns a failed goods read into NO_DATA. The category is looked up for each
            // line even after a match, so one line with missing goods data fails the whole call.
            int64_t category = cats.CategoryOf(line.GoodId, true);
            for (const auto& row : rows) listed = listed || row.CategoryId == category;
        }
        if (!listed) throw xerror::BENEFIT_MAN_SONG_CHECK_ERROR;
    }

    std::vector<CandidateRow> candidates;
    try {
        const auto& c = dao::MallBenefitScopeGoodsList.Columns();
        candidates = db::Mapped([&] {
            return dao::MallBenefitScopeGoodsList.Ctx(ctx)
                .Where(c.CodeId, CodeRow.Id)
                .Where(c.BenefitScopeType, CodeRow.BenefitScopeType)
                .All<CandidateRow>();
        });
    } catch (const std::exception&) {
        // A category code reports a failed candidate read as NO_DATA; a goods code passes the
        // read's own error on.
        if (scope == kScopeCategory) throw xerror::NO_DATA;
        throw;
    }
    // A goods code checks again that its threshold can be measured (the value is not used).
    if (scope == kScopeGoods && !candidates.empty()) ScopedMeasure(ctx, threshold.Type, CodeRow, preview);
    // Set even when there are no candidates, so that an empty list of goods pages can be told from
    // a detail that has no such list.
    d.GiftGoods.emplace();
    for (const auto& row : candidates)
        d.GiftGoods->push_back(service::admin::Goods().MallInfo(ctx, row.GoodId, viewId));

    // Without gift lines the result carries the goods pages alone, and the multiplier and SKU
    // reads are skipped.
    if (!gifts.empty()) {
        const int64_t times = GiftMultiplier(ctx, threshold, CodeRow, preview);

        std::set<int64_t> skuIds;
        for (const auto& g : gifts) skuIds.insert(g.SkuId);
        auto skuRows = RowsIn<entity::MallSkus>(ctx, dao::MallSkus, dao::MallSkus.Columns().SkuId, skuIds);
        // Has to be built before the loop below, which moves the rows, including their PropsIds,
        // out of skuRows.
        PropNames names(ctx, skuRows);
        std::map<int64_t, entity::MallSkus> skus;
        std::set<int64_t> skuGoods;
        for (auto& s : skuRows) {
            skuGoods.insert(s.GoodId);
            skus.emplace(s.SkuId, std::move(s));
        }
        GoodsCategories cats(ctx, skuGoods);
        // The gifts' titles in the view: its copy's title where it has a non-empty one.
        std::map<int64_t, std::string> viewTitles;
        if (viewId != 0 && !skuGoods.empty()) {
            try {
                for (const auto& copy : service::admin::GoodsSub().GetByGoodIds(
                         ctx, std::vector<int64_t>(skuGoods.begin(), skuGoods.end()), viewId))
                    if (!copy.title.empty()) viewTitles[copy.good_id] = copy.title;
            } catch (const xerror::Error& e) {
                if (!(e == xerror::NO_DATA)) throw;  // no copies in the view
            }
        }

        const Decimal rate = Decimal(Condition.OffPercent).Div(kHundred);
        // A negative MaxAccumulateNum lets the gift grow with the threshold: met 2 times with a
        // BenefitCount of 1 gives 2 items. Otherwise the count is BenefitCount, however often the
        // threshold is met.
        const int64_t count =
            CodeRow.MaxAccumulateNum < 0 ? times * Condition.BenefitCount : Condition.BenefitCount;
        // Marks candidates already used. Gifts take the first free candidate that offers them, in
        // the order given: two candidate rows for the same goods admit two gift lines of it, and a
        // third is refused.
        std::vector<bool> taken(candidates.size(), false);
        for (const auto& gift : gifts) {
            auto found = skus.find(gift.SkuId);
            if (found == skus.end()) throw std::runtime_error(kNoGiftSku);
            const entity::MallSkus& sku = found->second;
            const auto& goods = cats.Goods(sku.GoodId);
            auto viewTitle = viewTitles.find(goods.GoodId);
            // Worked out before the checks below because GiftNotOffered carries the title.
            const std::string title = viewTitle == viewTitles.end() ? goods.Title : viewTitle->second;
            if (sku.ShopId != CodeRow.ShopId) throw GiftNotOffered(title);
            size_t i = 0;
            while (i < candidates.size() &&
                   (taken[i] || !CandidateOffers(CodeRow.BenefitScopeType, candidates[i], sku, cats)))
                ++i;
            if (i == candidates.size()) throw GiftNotOffered(title);
            taken[i] = true;

            // Starts from the shopper's line and overwrites goods, shop, price, count and the rest
            // from the catalogue and the code, so those values do not depend on what was sent in.
            // Fields not assigned below keep the sent value.
            entity::MallOrderItems line = gift;
            line.GoodId = sku.GoodId;
            line.ShopId = sku.ShopId;
            line.Title = title;
            line.ImgUrl = sku.SkuImage;
            line.IsGift = 1;
            line.Price = sku.Price;
            Decimal price = Dec(sku.Price);
            // A Discount of 100 makes the gift free whatever OffPercent says. Otherwise a price of
            // 50 with OffPercent 20 gives 10 off, and 2 items total 80.
            Decimal off = Condition.Discount == 100 ? price : (price * rate).Round();
            line.Num = static_cast<int32_t>(count);
            line.SkuProp = names.Text(sku.PropsIds);
            line.OrderId = preview.PreviewId;
            line.Discount = off.ToDouble();
            // Reads Price, Discount and Num, so it has to follow all three assignments.
            line.TotalPayment = (line.Price - line.Discount) * line.Num;
            d.GiftItemsSummary.push_back(std::move(line));
        }
    }
    out = std::move(d);
}

void Promo::FreeShipping(const dao::OrderComponent& preview, const dao::Person& threshold,
                         dao::PromoDetail& out) const {
    out = {};
    const entity::MallOrder* order = ShopOrder(preview, CodeRow.ShopId);
    if (!order) return;
    // With another selection value the order's country is not checked at all.
    if (CodeRow.EntitledCountryTargetSelection == "entitled") {
        // Parsing with exceptions turned off yields a discarded value for malformed text, which is
        // no array and so ends in the same error as a wrong type.
        auto list = nlohmann::json::parse(CodeRow.EntitledCountryIdList, nullptr, false);
        if (!list.is_array()) throw std::runtime_error("entitled_country_id_list is not a list of countries");
        bool entitled = false;
        // The loop does not stop at a match, so a non-string element is an error even after the
        // country was found. The comparison is exact, including letter case.
        for (const auto& country : list) {
            if (!country.is_string())
                throw std::runtime_error("entitled_country_id_list is not a list of countries");
            entitled = entitled || country.get_ref<const std::string&>() == order->Country;
        }
        if (!entitled) throw xerror::SHIPPING_ADDRESS_MATCHING_ERROR;
    }
    dao::PromoDetail d = DetailOf(*this, threshold);
    Decimal fee = Dec(order->PostFee);
    int32_t range = CodeRow.PrerequisiteShippingPriceRange;
    if (range < 1) {
        d.PostSummary = fee.ToDouble();
    } else {
        // A range of 1500 caps the discount at 15: a fee of 20 gives 15, a fee of 12 gives 12.
        Decimal cap = Decimal(range).Div(kHundred);
        d.PostSummary = (fee > cap ? cap : fee).ToDouble();
    }
    out = std::move(d);
}

dao::OrderComponent Promo::DiscountOrderInfo(model::Context& /*ctx*/,
                                             const dao::OrderComponent& preview) const {
    // Works on a copy, so the cached preview the caller holds keeps its original prices and fees.
    dao::OrderComponent out = preview;
    for (auto& order : out.SubOrders)
        for (const auto& detail : Cache.PromoDetails) {
            if (detail.ShopId != order.ShopId || !(detail.PostSummary > 0)) continue;
            Decimal fee = Dec(order.PostFee);
            Decimal off = Dec(detail.PostSummary);
            // Compared with the fee as reduced so far: with a fee of 10 and two details of 6, the
            // first leaves 4 and the second raises the error.
            if (off > fee) throw xerror::BENEFIT_FREE_SHIPPING_CHECK_ERROR;
            order.PostFee = (fee - off).Round().ToDouble();
        }
    for (auto& line : out.OrderItems)
        for (const auto& detail : Cache.PromoDetails) {
            if (detail.ShopId != line.ShopId) continue;
            // Codes add up: a price of 100 with entries of 10 and 5 from two codes becomes 85.
            // TotalPayment is not touched here; PriceMinThreshold derives it from the new price.
            for (const auto& entry : detail.ItemsLevelSummaries)
                if (entry.SkuId == line.SkuId)
                    line.Price = (Dec(line.Price) - Dec(entry.Discount)).Round().ToDouble();
        }
    return out;
}

}  // namespace promoservice
