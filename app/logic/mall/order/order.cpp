#include "app/logic/mall/order/order.h"

#include <vector>

#include "app/dao/mall_order.h"
#include "db/database.h"
#include "db/error.h"

namespace logic::mall {

int64_t sOrder::UpdateByOrderId(model::Context& ctx, std::string_view orderId, const db::Data& columns,
                                std::optional<int64_t> shopId, std::optional<std::string> expectedStatus) {
    const auto& c = dao::MallOrder.Columns();
    int64_t changed = 0;
    db::Mapped([&] {
        dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            // The row is locked through its unique order_id alone, and written by its key: every
            // writer of one order queues on that one index entry. A single conditional UPDATE
            // may be planned over the status index too, and two such writers then lock in
            // opposite orders and deadlock.
            auto rows = dao::MallOrder.Ctx(tx)
                            .Fields("id, shop_id, status")
                            .Where(c.OrderId, std::string(orderId))
                            .ForUpdate()
                            .All<entity::MallOrder>();
            std::vector<int64_t> ids;
            for (const auto& r : rows)
                if ((!shopId || r.ShopId == *shopId) && (!expectedStatus || r.Status == *expectedStatus))
                    ids.push_back(r.Id);
            if (!ids.empty()) changed = dao::MallOrder.Ctx(tx).WhereIn(c.Id, ids).Update(columns);
        });
    });
    return changed;
}

}  // namespace logic::mall
