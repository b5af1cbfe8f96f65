/*
 * Turns the conditions of an order list into a narrowed query and reads one page of it with the
 * order lines. FilterOrders checks the record and passes each condition through Narrowed, which
 * parses the value by its column's type before adding it. The resulting model goes to OrderPage or
 * CountedOrderPage; both run ReadPage and differ only in how the total is counted. ReadPage finds
 * the page's ids, loads their rows and hands these to WithItems, which fetches all their lines in
 * one query.
 */
#include "app/dao/mall_order.h"

#include <map>
#include <stdexcept>

#include "app/dao/list_count.h"
#include "app/dao/mall_order_items.h"
#include "db/error.h"
#include "utility/record/bind.h"
#include "utility/record/record_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace dao {
namespace {

// Most values an "in" condition may list.
constexpr size_t kMaxInValues = 10;

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one element, which Narrowed relies on when it takes front().
std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(',', from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Reads the text as a value of the field's column type and turns a refusal into a plain error. For
// a non-integer the style decides what the message names: the field, or the refused text such as
// "abc".
db::Value Parsed(const input::WithCond& c, const std::string& text, OrderFilterStyle style) {
    try {
        return MallOrder.FilterFields().Parse(c.Field, text, style.notInteger);
    } catch (const db::FilterRefused& e) {
        // The refusal's own text, read in the caller's locale.
        if (e.Why() == db::FilterRefused::Reason::NotFilterable)
            throw xerror::PlainError(xerror::kNotSearchable, {c.Field, MallOrder.FilterFields().Names()});
        throw xerror::PlainError("%s字段条件值须为整数",
                                 {style.notInteger == db::NameInText::Field ? c.Field : text});
    }
}

db::Model Narrowed(const db::Model& m, const input::WithCond& c, OrderFilterStyle style) {
    const std::string& op = c.Operator;
    if (op == "in") {
        // On an integer field "1,2" is refused here, before it is split.
        if (!style.typedInValues) Parsed(c, c.Value, style);  // the whole list read by the field's type
        auto parts = SplitComma(c.Value);
        // The first value is parsed before the list is counted, so a bad first value is reported
        // ahead of a wrong number of values.
        std::vector<db::Value> values{Parsed(c, parts.front(), style)};
        if (parts.size() == 1) throw xerror::PlainError("%s字段条件值唯一,请合理选择条件符", {c.Field});
        if (parts.size() > kMaxInValues) throw xerror::PlainError("%s字段条件值过多,拒绝此查询", {c.Field});
        for (size_t i = 1; i < parts.size(); ++i) values.push_back(Parsed(c, parts[i], style));
        return m.WhereIn(c.Field, values);
    }
    // Runs before the operator is looked at, so "like" on an integer field also needs an integer,
    // and a bad value is reported ahead of an unknown operator.
    const db::Value v = Parsed(c, c.Value, style);
    if (op == "eq") return m.Where(c.Field, v);
    if (op == "gt") return m.WhereGT(c.Field, v);
    if (op == "lt") return m.WhereLT(c.Field, v);
    if (op == "gte") return m.WhereGTE(c.Field, v);
    if (op == "lte") return m.WhereLTE(c.Field, v);
    // With wildcards on, a "%" typed inside the value joins those added around it: "a%b" under
    // "like" becomes "%a%b%". Otherwise the value goes in bare and the Like kind places the match.
    const bool wild = style.likeWildcards;
    if (op == "like")
        return wild ? m.WhereLike(c.Field, "%" + c.Value + "%", db::Like::Pattern)
                    : m.WhereLike(c.Field, c.Value, db::Like::Contains);
    if (op == "llike")  // ends with the value
        return wild ? m.WhereLike(c.Field, "%" + c.Value, db::Like::Pattern)
                    : m.WhereLike(c.Field, c.Value, db::Like::Suffix);
    if (op == "rlike")  // begins with the value
        return wild ? m.WhereLike(c.Field, c.Value + "%", db::Like::Pattern)
                    : m.WhereLike(c.Field, c.Value, db::Like::Prefix);
    throw xerror::PlainError("条件符不支持:%s", {op});
}

}  // namespace

// The function-local static is built on the first call, and C++ makes that initialisation
// thread-safe.
const db::FilterFields& MallOrderDao::FilterFields() const {
    static const db::FilterFields fields = db::OrderFilterFields(internal::meta::MallOrder);
    return fields;
}

db::Model FilterOrders(const db::Model& base, const input::OrderPagingCond* cond, OrderFilterStyle style) {
    if (!cond) throw std::runtime_error("分页条件为空");
    if (!cond->Asc.empty() && !cond->Desc.empty()) throw std::runtime_error("排序字段只能有一个");
    auto errors = rec::Validate<input::OrderPagingCond>(rec::ToJson(*cond));
    // Only the first broken rule is reported.
    if (!errors.empty()) throw std::runtime_error(errors.front().message);
    db::Model m = base;
    for (const auto& c : cond->Conds) {
        // A condition is skipped only when all three parts are empty; a partly filled one still
        // goes to Narrowed. Each pass narrows the previous result, so the conditions add up.
        if (c.Field.empty() && c.Operator.empty() && c.Value.empty()) continue;
        m = Narrowed(m, c, style);
    }
    return m;
}

namespace {

// Reads ids, rows, total and lines in separate queries, so the total may differ slightly from the
// page if orders change in between. The total comes after the empty checks, so a page past the end
// costs no count.
std::pair<std::vector<Order>, int64_t> ReadPage(model::Context& ctx, db::Model filtered,
                                                const input::OrderPagingCond& cond, std::string_view countCache) {
    const auto& c = MallOrder.Columns();
    db::Model sorted = filtered;
    if (!cond.Asc.empty()) sorted = sorted.OrderAsc(cond.Asc);
    if (!cond.Desc.empty()) sorted = sorted.OrderDesc(cond.Desc);
    sorted = sorted.OrderDesc(c.Id);  // rows of one time keep their place across pages
    // The page's ids first: along the shop's index of the sort, the offset skips index entries
    // and reads no rows. Then the rows of those ids, under the same conditions and order (a row
    // that no longer matches by then is left out, as if read a moment later).
    auto ids = db::Mapped([&] { return sorted.Fields(c.Id).Page(cond.PageNo, cond.Rows).Array<int64_t>(c.Id); });
    if (ids.empty()) throw xerror::NO_DATA;
    // Built on `sorted` because an "in" list by itself promises no order.
    auto rows = db::Mapped([&] { return sorted.WhereIn(c.Id, ids).All<entity::MallOrder>(); });
    if (rows.empty()) throw xerror::NO_DATA;
    // Counts `filtered`, which carries neither sort nor page, so the total covers the whole list.
    const int64_t total =
        db::Mapped([&] { return countCache.empty() ? filtered.Count() : CachedCount(ctx, countCache, filtered); });
    return {WithItems(ctx, std::move(rows)), total};
}

}  // namespace

std::pair<std::vector<Order>, int64_t> OrderPage(model::Context& ctx, db::Model filtered,
                                                 const input::OrderPagingCond& cond) {
    return ReadPage(ctx, std::move(filtered), cond, {});
}

// `list` names the cached count passed to CachedCount; an empty name would count directly, as
// OrderPage does.
std::pair<std::vector<Order>, int64_t> CountedOrderPage(model::Context& ctx, db::Model filtered,
                                                        const input::OrderPagingCond& cond, std::string_view list) {
    return ReadPage(ctx, std::move(filtered), cond, list);
}

std::vector<Order> WithItems(model::Context& ctx, std::vector<entity::MallOrder> rows) {
    std::vector<std::string> ids;
    // Order ids are gathered before the rows are moved from below.
    for (const auto& r : rows) ids.push_back(r.OrderId);
    std::map<std::string, std::vector<entity::MallOrderItems>> itemsOf;
    if (!ids.empty()) {
        const auto& c = MallOrderItems.Columns();
        auto items = db::Mapped([&] {
            return MallOrderItems.Ctx(ctx)
                .WhereIn(c.OrderId, ids)
                .OrderAsc(c.Id)
                .All<entity::MallOrderItems>();
        });
        // Items arrive by ascending id, so each order's group keeps that order.
        for (auto& it : items) itemsOf[it.OrderId].push_back(std::move(it));
    }
    std::vector<Order> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        Order o;
        o.MallOrder = std::move(r);
        // Looks the id up in `o`, since `r` has been moved from. An order without lines keeps an
        // empty OrderItem.
        if (auto f = itemsOf.find(o.MallOrder.OrderId); f != itemsOf.end()) o.OrderItem = f->second;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace dao
