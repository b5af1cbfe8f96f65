// sWayBillExp: the waybill rows of orders.
#pragma once

#include "app/service/admin/waybillexp.h"

namespace logic::admin {

// Holds no state, so everything a call needs arrives in its arguments. Get leaves the filter to
// the caller, List is bound to one shop and one order, and Save only inserts.
class sWayBillExp : public service::admin::IWayBillExp {
public:
    entity::MallOrderWaybillExpress Get(model::Context& ctx,
                                        const do_::MallOrderWaybillExpress& query) override;
    std::vector<entity::MallOrderWaybillExpress> List(model::Context& ctx, int64_t shopId,
                                                      const std::string& orderId) override;
    void Save(model::Context& ctx, const do_::MallOrderWaybillExpress& row) override;
};

}  // namespace logic::admin
