// The payment gateway's notifications, each applied once.
//
//   notify::Paid(ctx, {subSerial, transactionId, attach, paidTime});   // returns: "SUCCESS"
//
// The order is found through its paying flow (every payment attempt's sub serial stays there)
// and must be the member's. In one transaction: the order machine's conditional step
// ORDER_WAIT_PAYMENT -> ORDER_WAIT_SHIP carrying pay_way_id 1, transaction_id and paid_time in
// its one statement, the flow status 1, the prepay "COMPLETED", the goods' sales counts and the
// "paid" stock bookings (SKUs in id order). The order-flow message leaves after the commit,
// then the prepay credential and paying lock are freed. Only the request whose step changed the
// row does all that: a replay (the order already holds the transaction) changes nothing; a
// payment for an order no longer waiting (closed, or paid by another transaction) is an orphan
// payment: its flow gets status 2 (paid, to refund) with the transaction and time (a further
// charge on a flow already paid gets a flow of its own with status 2), the order's shop gets a
// console notice naming both; once per transaction id. Times are stored 8 hours earlier than
// notified.
//
// Returns for every case the gateway is to be answered "SUCCESS" (a read that finds nothing
// among them); any other failure before the payment is applied (the database away, a rolled
// back transaction, the machine) is thrown so the gateway retries.
#pragma once

#include <string>

#include "app/model/context.h"

namespace notify {

inline constexpr int64_t kNotifiedOffset = 8 * 3600;  // notified time - stored time
inline constexpr int32_t kFlowOrphan = 2;             // paid, to refund

struct PaidInput {
    std::string OrderId;  // sub serial
    std::string TransactionId;
    std::string Attach;
    std::string PaidTime;
};

void Paid(model::Context& ctx, const PaidInput& in);

// The refunded notification of an after-sale (`RefundNo`) of the member's order (found by the
// sub serial of its prepay detail), applied once. Only from ORDER_REFUNDING, in one
// transaction: the machine's conditional step to ORDER_REFUNDED with refunded_time (8 hours
// earlier than notified); the refunded after-sale and every earlier one of the order still
// "processing" (the cumulative refund covers them) "finished", each only by the request that
// changed it; per SKU of those after-sales the goods' sales count lowered and the "refunded"
// stock booking of the quantity asked back; the order's promotion-code logs given back
// ("del"); the order's refund records (mall_refund_request) removed. The order-flow message
// leaves after the commit. An order already ORDER_REFUNDED returns without change; any other
// status is WRONG_ORDER_STATUS (3104), nothing changed. A read that fails otherwise than by
// finding nothing is thrown, as for Paid.
struct RefundedInput {
    std::string OrderId;  // sub serial
    std::string Attach;
    std::string RefundNo;  // the after-sale id
    std::string RefundedTime;
};

void Refunded(model::Context& ctx, const RefundedInput& in);

}  // namespace notify
