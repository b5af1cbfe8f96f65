/*
 * Inserts order lines in one statement call and skips the database when the list is empty.
 */
#include "app/logic/mall/orderitem/orderitem.h"

#include "app/dao/mall_order_items.h"
#include "db/error.h"

namespace logic::mall {

void sOrderItem::Insert(model::Context& ctx, const std::vector<entity::MallOrderItems>& items) {
    if (items.empty()) return;
    db::Mapped([&] { dao::MallOrderItems.Ctx(ctx).Insert(items); });
}

}  // namespace logic::mall
