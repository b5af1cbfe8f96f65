// References that a console write takes from its request: an id that must name a row of the
// caller's shop.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/model/context.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace dao {

// Whether `table` has a row whose `idColumn` is `id` and whose `shop_id` is `shopId`. A failed
// read comes back mapped (2203).
template <class Dao>
bool OfShop(model::Context& ctx, const Dao& table, std::string_view idColumn, int64_t id, int64_t shopId) {
    return db::Mapped(
        [&] { return table.Ctx(ctx).Where(idColumn, id).Where("shop_id", shopId).Count() > 0; });
}

// A reference above 0 must name a row of the shop: `missing` otherwise (0 or less names none).
template <class Dao>
void RequireOfShop(model::Context& ctx, const Dao& table, std::string_view idColumn, int64_t id,
                   int64_t shopId, const xerror::Error& missing = xerror::NO_DATA) {
    if (id > 0 && !OfShop(ctx, table, idColumn, id, shopId)) throw missing;
}

}  // namespace dao
