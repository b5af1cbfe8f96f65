// sOrder: the console's orders.
#pragma once

#include "app/service/admin/order.h"

namespace logic::admin {

class sOrder : public service::admin::IOrder {
public:
    entity::MallOrder GetByOrderId(model::Context& ctx, const std::string& orderId) override;
    std::pair<std::vector<dao::Order>, int64_t> Query(model::Context& ctx, int64_t shopId,
                                                      const input::OrderPagingCond* cond) override;
    std::vector<entity::MallPushOrderLogs> OrderPushLog(model::Context& ctx,
                                                        const std::string& orderId) override;
    dao::Order OrderPush(model::Context& ctx, const std::string& orderId) override;
    std::pair<std::vector<entity::MallOrderInsured>, int64_t> OrderInsure(
        model::Context& ctx, const std::string& orderId) override;
    std::optional<entity::MallOrderItems> GetOrderItemByOrderId(model::Context& ctx,
                                                                const std::string& orderId, int64_t goodId,
                                                                int64_t skuId) override;
    dao::Order GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                       const std::string& orderId) override;
    input::ShipModel Ship(model::Context& ctx, int64_t shopId, const input::ShipInput& in) override;
    void ApplyAfterSale(model::Context& ctx, int64_t shopId, const std::string& orderId) override;
};

}  // namespace logic::admin
