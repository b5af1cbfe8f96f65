/*
 * Finds, lists and adds the waybill rows that record the shipping numbers of orders.
 */
#include "app/logic/admin/waybillexp/waybillexp.h"

#include "app/dao/mall_order_waybill_express.h"
#include "db/error.h"

namespace logic::admin {

// The partly filled row is itself the condition, so the caller decides which columns narrow the
// search.
entity::MallOrderWaybillExpress sWayBillExp::Get(model::Context& ctx,
                                                 const do_::MallOrderWaybillExpress& query) {
    return db::Mapped([&] {
        return dao::MallOrderWaybillExpress.Ctx(ctx).Where(query).One<entity::MallOrderWaybillExpress>();
    });
}

std::vector<entity::MallOrderWaybillExpress> sWayBillExp::List(model::Context& ctx, int64_t shopId,
                                                               const std::string& orderId) {
    const auto& c = dao::MallOrderWaybillExpress.Columns();
    return dao::MallOrderWaybillExpress.Ctx(ctx)
        .Where(c.ShopId, shopId)
        .Where(c.OrderId, orderId)
        .All<entity::MallOrderWaybillExpress>();
}

// Adds a row and never changes an existing one; a caller that wants one row per shipping number
// has to look first.
void sWayBillExp::Save(model::Context& ctx, const do_::MallOrderWaybillExpress& row) {
    db::Mapped([&] { dao::MallOrderWaybillExpress.Ctx(ctx).Insert(row); });
}

}  // namespace logic::admin
