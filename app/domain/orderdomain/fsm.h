// Fsm: the order state machine. Every status change of a storefront order that goes through
// the order domain runs one machine: built in its target state (NewFsm) or advanced one step
// from the order's current status (NewNextFsm), then called once (Call), which stores the
// status and announces it on "order_flow".
//
//   auto fsm = orderdomain::NewNextFsm(ctx, orderId, order.Status);   // WAIT_PAYMENT -> WAIT_SHIP
//   fsm->Set("pay_way_id", 1);                                         // more columns, optional
//   fsm->Call();   // 3104 WRONG_ORDER_STATUS when the row no longer holds order.Status
//
// A change is conditional: Call writes only when the row still holds the status the machine was
// built from (and belongs to the shop, when one is given), so of two machines racing on one
// order exactly one wins; the loser, and an unknown order id, get WRONG_ORDER_STATUS and
// publish nothing. Call runs inside the context's transaction (its own when there is none);
// the message goes through the outbox (outbox.h) and leaves after the commit.
//
// The machine's own failures are plain errors: "状态不合法" for a text that is not one of the
// nine states, "已经是最后一个状态了" at the end of a sequence, "没有找到对应的处理方法" for a
// state without handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/context.h"
#include "db/value.h"

namespace orderdomain {

using FsmState = std::string;

inline constexpr std::string_view ORDER_WAIT_PAYMENT = "ORDER_WAIT_PAYMENT";  // placed, waiting for payment
inline constexpr std::string_view ORDER_WAIT_SHIP = "ORDER_WAIT_SHIP";        // paid, waiting for shipment
inline constexpr std::string_view ORDER_WAIT_RECEIPT = "ORDER_WAIT_RECEIPT";  // shipped, waiting for receipt
inline constexpr std::string_view ORDER_WAIT_RATE = "ORDER_WAIT_RATE";    // received, waiting for a review
inline constexpr std::string_view ORDER_COMPLETED = "ORDER_COMPLETED";    // completed
inline constexpr std::string_view ORDER_AFTER_SALE = "ORDER_AFTER_SALE";  // an after-sale request is open
inline constexpr std::string_view ORDER_REFUNDING = "ORDER_REFUNDING";    // refund under way
inline constexpr std::string_view ORDER_REFUNDED = "ORDER_REFUNDED";      // refunded
inline constexpr std::string_view ORDER_CLOSED = "ORDER_CLOSED";          // closed without payment

inline constexpr const char* kInvalidState = "状态不合法";
inline constexpr const char* kLastState = "已经是最后一个状态了";
inline constexpr const char* kNoHandler = "没有找到对应的处理方法";

// WRONG_ORDER_STATUS (3104) that names the status found and the one the step needs (equal to the
// plain error for callers that test for it).
[[noreturn]] void ThrowWrongStatus(std::string_view found, std::string_view needed);

using FsmHandler = std::function<FsmState()>;

class Fsm {
public:
    // Moves one step along the current state's sequence and answers the new state; at the end
    // of the sequence the plain error kLastState and no change. Stores nothing.
    FsmState Next();
    // Runs the current state's handler: writes the state (and the columns given with Set) to
    // the order row when it still holds the expected status, writes the order-flow message to
    // the outbox, both in one transaction, and answers the state. No row changed:
    // WRONG_ORDER_STATUS, nothing published. A failed outbox insert fails the call and undoes
    // the status write. No handler: the plain error kNoHandler.
    FsmState Call();
    // A further column Call writes with the status (not the status itself).
    Fsm& Set(std::string_view column, db::Value value);

    const std::string& GetOrderId() const { return orderId_; }
    FsmState State();

private:
    friend std::unique_ptr<Fsm> NewFsm(model::Context&, std::string, std::string_view, std::string_view,
                                       std::optional<int64_t>);
    Fsm() = default;
    FsmState Store();

    std::mutex mux_;
    FsmState state_;
    std::map<FsmState, std::vector<FsmState>, std::less<>> states_;
    std::map<FsmState, FsmHandler, std::less<>> handles_;
    model::Context* ctx_ = nullptr;
    std::string orderId_;
    FsmState expected_;              // the status the row must hold for Call to write
    std::optional<int64_t> shopId_;  // the shop the order must belong to, when given
    db::Data columns_;
};

// Whether the text is one of the nine states.
bool IsState(std::string_view state);

// A machine of the order in `state`, to be written over `expected` (the status the caller read
// or requires), within `shopId` when given. A state or expected status that is not one of the
// nine: the plain error kInvalidState.
std::unique_ptr<Fsm> NewFsm(model::Context& ctx, std::string orderId, std::string_view state,
                            std::string_view expected, std::optional<int64_t> shopId = std::nullopt);
// The machine's change of many orders at once: writes `state` on every listed order that still
// holds `expected`, with one order-flow message each, in one transaction (the rows locked
// through their order ids, as one machine's Call locks its row); answers the orders written, in
// their ids' order. Orders moved on and unknown ids are left out. A failure (the outbox refused,
// the database away) writes none and throws. The plain error kInvalidState for a state that is
// not one of the nine.
std::vector<std::string> CallAll(model::Context& ctx, const std::vector<std::string>& orderIds,
                                 std::string_view state, std::string_view expected);
// A machine built in `current` (also the expected status) and moved one step (Next); the
// errors of NewFsm and Next pass unchanged.
std::unique_ptr<Fsm> NewNextFsm(model::Context& ctx, std::string orderId, std::string_view current,
                                std::optional<int64_t> shopId = std::nullopt);

}  // namespace orderdomain
