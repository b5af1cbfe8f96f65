// IWayBillExp: the waybills of an order (`mall_order_waybill_express`), written by the courier
// client and by the console's manual shipping, read by the console's order screens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/do/mall_order_waybill_express.h"
#include "app/model/entity/mall_order_waybill_express.h"

namespace service::admin {

class IWayBillExp {
public:
    virtual ~IWayBillExp() = default;
    // The first row matching every set field of the query; NO_DATA when none; database
    // failures mapped.
    virtual entity::MallOrderWaybillExpress Get(model::Context& ctx,
                                                const do_::MallOrderWaybillExpress& query) = 0;
    // Every row of the shop and order, in the database's order; a database failure passes
    // unchanged (db::DbError).
    virtual std::vector<entity::MallOrderWaybillExpress> List(model::Context& ctx, int64_t shopId,
                                                              const std::string& orderId) = 0;
    // Inserts the row, its unset fields left out; database failures mapped (a second row of
    // one order and tracking number: DATA_EXISTS).
    virtual void Save(model::Context& ctx, const do_::MallOrderWaybillExpress& row) = 0;
};

IWayBillExp& WayBillExp();
void RegisterWayBillExp(std::shared_ptr<IWayBillExp> impl);

}  // namespace service::admin
