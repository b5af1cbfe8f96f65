// IOrder: storefront orders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dao/mall_order.h"
#include "app/model/context.h"
#include "db/value.h"

namespace service::mall {

class IOrder {
public:
    virtual ~IOrder() = default;
    // Closes the prepays whose payment time has run out (at most 50 a call) with their orders;
    // logs its own failures.
    virtual void CloseTimeOutOrder(model::Context& ctx) = 0;
    // Writes the columns of the order whose order_id is `orderId`, only when it belongs to
    // `shopId` and holds the status `expectedStatus` (each when given), inside the context's
    // transaction if it carries one. Answers the rows changed: 0 when none matches (no error);
    // database failures are mapped.
    virtual int64_t UpdateByOrderId(model::Context& ctx, std::string_view orderId, const db::Data& columns,
                                    std::optional<int64_t> shopId = std::nullopt,
                                    std::optional<std::string> expectedStatus = std::nullopt) = 0;
    // Pushes the order (read by order_id, with its items) to the sourcing platform and answers
    // it.
    virtual dao::Order PushOrder(model::Context& ctx, const std::string& orderId) = 0;

    // The order of that order_id (any member's, any shop's) with its lines, converted into the
    // payment currency by its prepay detail: post fee and the lines' price and total payment
    // at the detail's rate (rounded), the lines' discount at the rate (rounded down), the
    // order's tax recomputed from the stored taxes at the rate; payment and the lines' tax fee
    // stay as stored; trans_amount and trans_currency from the detail. No order or no prepay
    // detail: NO_DATA; database failures mapped.
    virtual dao::Order GetOrderTransInfo(model::Context& ctx, const std::string& orderId) = 0;
};

IOrder& Order();
void RegisterOrder(std::shared_ptr<IOrder> impl);

}  // namespace service::mall
