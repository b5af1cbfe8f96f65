// sOrder: the console's orders.
#pragma once

#include "app/service/admin/order.h"
#include "xerror/xerror.h"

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
    std::string ExportOrder(model::Context& ctx, int64_t shopId, const std::string& orderId, int64_t memberId,
                            const std::string& startTime, const std::string& endTime,
                            const std::string& status) override;
    int64_t ImportOrder(model::Context& ctx, int64_t shopId, dao::ImportOrder record) override;
};

// The export's filter on the `mall_order` query: the order id when given, create_time between
// the two times when both are given, the status unless empty or "All", the member when above 0
// and the shop when not 0, joined by AND.
db::Model buildWhere(const db::Model& m, int64_t shopId, const std::string& orderId, int64_t memberId,
                     const std::string& startTime, const std::string& endTime, const std::string& status);

// Stores the local file in the configured storage under "tarvo/<shop>/<UTC date>/<32 hex>.xlsx"
// and answers its address; a file stored locally answers its public address under
// `server.domain`. Read and storage failures pass unchanged.
std::string uploadOss(model::Context& ctx, const std::string& localPath, int64_t shopId);

}  // namespace logic::admin
