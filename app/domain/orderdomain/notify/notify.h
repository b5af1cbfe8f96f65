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
#include <string_view>

#include "app/dao/mall_order.h"
#include "utility/datetime.h"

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
// sub serial of its prepay detail), applied once (CompleteRefund from ORDER_REFUNDING). An order
// already ORDER_REFUNDED, or moved on from the refund (a later "SUCCESS" of the same refund),
// returns without change; any other status is WRONG_ORDER_STATUS (3104), nothing changed. A read
// that fails otherwise than by finding nothing is thrown, as for Paid.
struct RefundedInput {
    std::string OrderId;  // sub serial
    std::string Attach;
    std::string RefundNo;  // the after-sale id
    std::string RefundedTime;
};

void Refunded(model::Context& ctx, const RefundedInput& in);

// A refund of the order's after-sale `refundNo` done, in one transaction with the order row
// locked first: the order moves from `from` (conditional) to where the after-sale ledger sends
// it: ORDER_REFUNDED (with refunded_time) when the finished records and this one reach every
// line, ORDER_AFTER_SALE while another record is "processing", ORDER_WAIT_SHIP otherwise. The
// record is "finished" (only by the request that changed it), and for the lines it reached the
// goods' sales counts lowered and their whole units booked back ("refunded"); the promotion-code
// logs are given back ("del") with the whole order only; its refund record
// (mall_refund_request) removed. The order-flow message leaves after the commit. False when the
// order no longer holds `from`; NO_DATA when the order has no such record.
bool CompleteRefund(model::Context& ctx, const dao::Order& order, int64_t memberId, const std::string& refundNo,
                    const utility::DateTime& refunded, std::string_view from);

}  // namespace notify
