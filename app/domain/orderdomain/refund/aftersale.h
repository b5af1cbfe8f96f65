// The console's refund of one after-sale of the caller's shop.
//
// Status first: once every check has passed and the refund provider is set up, the order moves
// ORDER_AFTER_SALE -> ORDER_REFUNDING through the order state machine (conditional: of two
// refunds of one order only one gets past it), and only then is the gateway asked. When the
// gateway surely did not take the refund (refused, or its request never left) the order moves
// back conditionally to ORDER_AFTER_SALE; any other failure (a time-out after the request went
// out) leaves ORDER_REFUNDING, for the gateway may have accepted it. The refunded notification
// later finishes the after-sale and the order from ORDER_REFUNDING.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/context.h"

namespace refund {

inline constexpr const char* kAfterSaleDone = "售后单已完成";
inline constexpr const char* kOrderUnconfirmed = "无法确认订单信息";
inline constexpr const char* kNotAfterSaleOrder = "非售后订单无法退款";

// Refunds the shop's after-sale of that id and answers its order id. NO_DATA (no such
// after-sale in the shop); kAfterSaleDone (not "processing"); kOrderUnconfirmed (the order or
// its payment data unreadable, or another shop's order); kNotAfterSaleOrder (the order is not,
// or no longer, in ORDER_AFTER_SALE); SHOP_DOES_NOT_EXIST; the refund provider's failures.
std::string RefundAfterSale(model::Context& ctx, int64_t shopId, const std::string& afterSaleId);

}  // namespace refund
