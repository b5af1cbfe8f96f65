// sOrder: the storefront's orders (the order rows and their status writes so far).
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

    // In transinfo.cpp.
    dao::Order GetOrderTransInfo(model::Context& ctx, const std::string& orderId) override;
};

}  // namespace logic::mall
