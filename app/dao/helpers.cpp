/*
 * Shared query helpers that differ in how they treat failure: deletes log and throw a coded error,
 * uniqueness tests throw, and the AI switch reads as off.
 */
#include "app/dao/helpers.h"

#include "app/dao/mall_goods.h"

namespace dao::detail {

void DeleteWhere(const db::Model& m, std::string_view column, db::Value id, std::string_view logText) {
    LoggedMapped(logText, [&] { m.Where(column, std::move(id)).Delete(); });
}

bool NoOtherRowWith(const db::Model& m, int64_t id, std::string_view column, std::string_view value) {
    auto q = m.Where(column, std::string(value));
    // A new row has no id yet, so nothing is left out and every match counts as taken.
    if (id > 0) q = q.WhereNot("id", id);
    return !q.Fields("id").Value<int64_t>().has_value();
}

bool IsUniqueValue(const db::Model& m, int64_t id, std::string_view column, std::string_view value) {
    return db::Wrapped([&] { return NoOtherRowWith(m, id, column, value); });
}

bool AiIsOne(const db::Model& m, std::string_view column, db::Value id) {
    try {
        auto ai = m.Where(column, std::move(id)).Value<int64_t>("ai");
        // An absent value gives false before it is dereferenced.
        return ai && *ai == 1;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<int64_t> GoodsShopId(model::Context& ctx, int64_t goodId) {
    const auto& c = MallGoods.Columns();
    return db::Mapped([&] { return MallGoods.Ctx(ctx).Where(c.GoodId, goodId).Value<int64_t>(c.ShopId); });
}

}  // namespace dao::detail
