/*
 * Reads one order's lines by order_id in ascending row id, the same sort WithItems applies when it
 * loads many orders.
 */
#include "app/dao/mall_order_items.h"

#include "db/error.h"

namespace dao {

std::vector<entity::MallOrderItems> MallOrderItemsDao::OfOrder(model::Context& ctx,
                                                               const std::string& orderId) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(Columns().OrderId, orderId)
            .OrderAsc(Columns().Id)
            .All<entity::MallOrderItems>();
    });
}

}  // namespace dao
