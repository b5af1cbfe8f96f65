// The console's refund of one after-sale of the caller's shop.
//
// Status first: once every check has passed and the refund provider is set up, the order moves
// ORDER_AFTER_SALE -> ORDER_REFUNDING through the order state machine (conditional: of two
// refunds of one order only one gets past it), in one transaction with a record of the refund
// asked for (mall_refund_request), and only then is the gateway asked. When the gateway surely
// did not take the refund (refused, or its request never left) the order moves back
// conditionally to ORDER_AFTER_SALE and the record goes; any other failure (a time-out after
// the request went out, or the process gone before it left) leaves ORDER_REFUNDING and the
// record, for the gateway may have accepted it. The refunded notification later finishes the
// after-sale and the order from ORDER_REFUNDING and removes the record; until then the
// re-drive (RedriveRefunds, a scheduled job) asks the gateway again under the same refund
// number, the after-sale id, which the gateway takes once.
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

// A recorded refund is asked again once it has waited this long for its notification.
inline constexpr int64_t kRefundRedriveAge = 300;
inline constexpr int64_t kRefundRedrivePage = 50;
// The Redis lock that keeps two re-drive runs (in one process or several) from overlapping.
inline constexpr const char* kRefundRedriveLock = "refund_redrive_run";

// One re-drive run: takes kRefundRedriveLock (held elsewhere: returns 0 at once), then for the
// oldest 50 records asked kRefundRedriveAge seconds ago or more (timeutil::NowUTC): an order no
// longer ORDER_REFUNDING (or gone) drops its record; otherwise the record's time is set to now
// and the refund is sent again under the same refund number. The gateway declining it surely
// sets the order back to ORDER_AFTER_SALE for the merchant, as the console refund does; any
// other failure is logged and tried again later. Answers the refunds sent.
int64_t RedriveRefunds(model::Context& ctx);

}  // namespace refund
