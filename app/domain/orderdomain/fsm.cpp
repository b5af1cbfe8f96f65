/*
 * Moves orders from one status to another with an update conditional on the expected status, and
 * stages the order-flow message in the same transaction, so neither is committed without the
 * other. NewFsm builds a machine for one order; Next may advance its target, Set adds columns, and
 * Call writes everything through Store. CallAll does the same for many orders without a machine.
 * The mutex guards the target state and the extra columns.
 */
#include "app/domain/orderdomain/fsm.h"

#include <stdexcept>
#include <utility>

#include "app/dao/mall_order.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/orderflow.h"
#include "app/domain/orderdomain/outbox.h"
#include "app/service/mall/order.h"
#include "db/database.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace orderdomain {
namespace {

// Each state's sequence: the state itself, then the states that may follow it, in order.
const std::map<FsmState, std::vector<FsmState>, std::less<>>& Sequences() {
    // Built once, on first use. The transparent comparator lets a string_view be looked up without
    // making an FsmState. Next alone follows these sequences; a move such as ORDER_WAIT_SHIP to
    // ORDER_AFTER_SALE is in none of them and is asked for by naming both states to NewFsm.
    static const std::map<FsmState, std::vector<FsmState>, std::less<>> seq = [] {
        auto s = [](std::initializer_list<std::string_view> l) {
            return std::vector<FsmState>(l.begin(), l.end());
        };
        return std::map<FsmState, std::vector<FsmState>, std::less<>>{
            {FsmState(ORDER_WAIT_PAYMENT),
             s({ORDER_WAIT_PAYMENT, ORDER_WAIT_SHIP, ORDER_WAIT_RECEIPT, ORDER_WAIT_RATE, ORDER_COMPLETED})},
            {FsmState(ORDER_WAIT_SHIP),
             s({ORDER_WAIT_SHIP, ORDER_WAIT_RECEIPT, ORDER_WAIT_RATE, ORDER_COMPLETED})},
            {FsmState(ORDER_WAIT_RECEIPT), s({ORDER_WAIT_RECEIPT, ORDER_WAIT_RATE, ORDER_COMPLETED})},
            {FsmState(ORDER_WAIT_RATE), s({ORDER_WAIT_RATE, ORDER_COMPLETED})},
            {FsmState(ORDER_AFTER_SALE), s({ORDER_AFTER_SALE, ORDER_REFUNDING, ORDER_REFUNDED})},
            {FsmState(ORDER_REFUNDING), s({ORDER_REFUNDING, ORDER_REFUNDED})},
            {FsmState(ORDER_REFUNDED), s({ORDER_REFUNDED})},
            {FsmState(ORDER_COMPLETED), s({ORDER_COMPLETED})},
            {FsmState(ORDER_CLOSED), s({ORDER_CLOSED})},
        };
    }();
    return seq;
}

}  // namespace

bool IsState(std::string_view state) { return Sequences().count(state) > 0; }

// Checks that both names are known states, not that one may follow the other. The machine keeps a
// pointer to `ctx`, so the context must outlive it.
std::unique_ptr<Fsm> NewFsm(model::Context& ctx, std::string orderId, std::string_view state,
                            std::string_view expected, std::optional<int64_t> shopId) {
    const auto& seq = Sequences();
    if (seq.find(state) == seq.end() || seq.find(expected) == seq.end())
        throw std::runtime_error(kInvalidState);
    std::unique_ptr<Fsm> f(new Fsm());
    f->states_ = seq;
    f->ctx_ = &ctx;
    f->orderId_ = std::move(orderId);
    f->state_ = FsmState(state);
    f->expected_ = FsmState(expected);
    f->shopId_ = shopId;
    Fsm* self = f.get();
    // Every state gets the same handler. The raw pointer stays good because the machine lives on
    // the heap and owns the handlers itself.
    for (const auto& [s, _] : seq) f->handles_.emplace(s, [self] { return self->Store(); });
    return f;
}

// Only the target advances: from ORDER_WAIT_SHIP the machine aims at ORDER_WAIT_RECEIPT and still
// expects ORDER_WAIT_SHIP. Throws kLastState when nothing follows `current`.
std::unique_ptr<Fsm> NewNextFsm(model::Context& ctx, std::string orderId, std::string_view current,
                                std::optional<int64_t> shopId) {
    auto f = NewFsm(ctx, std::move(orderId), current, current, shopId);
    f->Next();
    return f;
}

std::vector<std::string> CallAll(model::Context& ctx, const std::vector<std::string>& orderIds,
                                 std::string_view state, std::string_view expected) {
    // Comes before the empty-list return, so an unknown state throws even with no orders.
    if (!IsState(state) || !IsState(expected)) throw std::runtime_error(kInvalidState);
    std::vector<std::string> written;
    if (orderIds.empty()) return written;
    const auto& c = dao::MallOrder.Columns();
    const db::Data columns{{c.Status, db::Value(std::string(state))}};
    dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        dao::UpdateByKeys(tx, dao::MallOrder, c.OrderId, orderIds, c.Status, std::optional<std::string>(expected),
                          columns, &written);
        const std::string at = timeutil::NowUTC().Format();
        std::vector<OrderFlow> messages;
        // Messages follow `written`, not `orderIds`, so an id the update did not report gets none.
        for (const auto& id : written) messages.push_back(OrderFlow{at, id, std::string(state)});
        StageOrderFlows(tx, messages);
    });
    return written;
}

FsmState Fsm::Next() {
    std::lock_guard lk(mux_);
    auto it = states_.find(state_);
    if (it == states_.end() || it->second.empty()) return state_;
    const auto& seq = it->second;
    size_t pos = 0;
    for (size_t i = 0; i < seq.size(); ++i)
        if (seq[i] == state_) {
            pos = i;
            break;
        }
    // A sequence starts with its own state, so pos is 0 and the next entry is seq[1]; a sequence
    // of one, such as ORDER_COMPLETED's, gives 1 >= 1 and throws with the state unchanged.
    if (pos + 1 >= seq.size()) throw std::runtime_error(kLastState);
    state_ = seq[pos + 1];
    return state_;
}

// The lock is held through the handler's whole transaction, so State, Set and Next on this machine
// wait until it ends.
FsmState Fsm::Call() {
    std::lock_guard lk(mux_);
    auto it = handles_.find(state_);
    if (it == handles_.end()) throw std::runtime_error(kNoHandler);
    return it->second();
}

Fsm& Fsm::Set(std::string_view column, db::Value value) {
    std::lock_guard lk(mux_);
    // Store fills this column from state_, so a value set here would be overwritten.
    if (column == dao::MallOrder.Columns().Status)
        throw std::logic_error("the status is the machine's own column");
    columns_.Set(column, std::move(value));
    return *this;
}

FsmState Fsm::State() {
    std::lock_guard lk(mux_);
    return state_;
}

void ThrowWrongStatus(std::string_view found, std::string_view needed) {
    throw xerror::WRONG_ORDER_STATUS.With("订单状态为%s，此操作需要%s", {std::string(found), std::string(needed)});
}

// The state handler (runs under the mutex, from Call).
FsmState Fsm::Store() {
    const FsmState state = state_;
    // A copy, so the status is not left behind in columns_ and a later Call starts from the
    // caller's columns alone.
    db::Data columns = columns_;
    columns.Set(dao::MallOrder.Columns().Status, db::Value(state));
    OrderFlow message{timeutil::NowUTC().Format(), orderId_, state};
    dao::MallOrder.Transaction(*ctx_, [&](model::Context& ctx, db::Tx&) {
        if (service::mall::Order().UpdateByOrderId(ctx, orderId_, columns, shopId_, expected_) == 0) {
            // Someone moved first, or there is no such order (of the shop): say what it holds.
            const auto& c = dao::MallOrder.Columns();
            // Read through the transaction's own context, with the same shop filter as the update,
            // so another shop's order counts as not found and its status is not told. Either throw
            // below leaves the transaction before the message is staged.
            auto q = dao::MallOrder.Ctx(ctx).Where(c.OrderId, orderId_);
            if (shopId_) q = q.Where(c.ShopId, *shopId_);
            auto found = q.Fields(c.Status).Value<std::string>();
            if (!found || expected_.empty()) throw xerror::WRONG_ORDER_STATUS;
            ThrowWrongStatus(*found, expected_);
        }
        StageOrderFlow(ctx, message);
    });
    return state;
}

}  // namespace orderdomain
