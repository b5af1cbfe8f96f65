// sOrder: the storefront's orders: their records, status writes and payment attempts.
#pragma once

#include "app/service/mall/order.h"

namespace logic::mall {

class sOrder : public service::mall::IOrder {
public:
    void CloseTimeOutOrder(model::Context& ctx) override;
    int64_t UpdateByOrderId(model::Context& ctx, std::string_view orderId, const db::Data& columns,
                            std::optional<int64_t> shopId,
                            std::optional<std::string> expectedStatus) override;
    dao::Order PushOrder(model::Context& ctx, const std::string& orderId) override;

    // The order records (records.cpp).
    void Insert(model::Context& ctx, const entity::MallOrder& order) override;
    void InsertMulti(model::Context& ctx, const std::vector<entity::MallOrder>& orders) override;
    dao::Order GetByOrderId(model::Context& ctx, int64_t memberId, const std::string& orderId) override;
    dao::Order GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                       const std::string& orderId) override;
    std::vector<dao::Order> GetAllByMemberId(model::Context& ctx, int64_t memberId,
                                             const std::string& status) override;
    int64_t UpdateByOrderIds(model::Context& ctx, const std::vector<std::string>& orderIds,
                             const db::Data& columns, std::optional<std::string> expectedStatus) override;
    bool Exist(model::Context& ctx, const std::string& orderId) override;
    std::pair<std::vector<dao::Order>, int64_t> Pagination(model::Context& ctx,
                                                           const input::OrderPagingCond* cond) override;
    void CreatePayingFlow(model::Context& ctx, const entity::MallPayingFlow& flow) override;
    int64_t UpdatePayingFlow(model::Context& ctx, const std::string& payingId, const db::Data& columns,
                             std::optional<int32_t> expectedStatus) override;
    // In transinfo.cpp.
    dao::Order GetOrderTransInfo(model::Context& ctx, const std::string& orderId) override;
    // In insured.cpp.
    void Insured(model::Context& ctx, const std::string& orderId) override;
    double InsuredFee(int64_t memberId, const std::string& previewSerialId) override;
};

}  // namespace logic::mall
