// The order-flow message: one per change of an order's status, on the queue topic
// "order_flow" (prefixed as every topic), read by the order-flow worker.
//
// Delivery is at least once. The message is written to the outbox with the status change and
// published after the commit; the relay (outbox.h) publishes again whatever is still there
// later, so a message whose first publish reached the broker just before its outbox row could
// be removed arrives twice. A reader therefore re-reads the order's status before it acts and
// does nothing when the order has moved on.
#pragma once

#include <string>
#include <tuple>

#include "utility/record/record.h"

namespace orderdomain {

struct OrderFlow {
    std::string Create;   // when the status was written, "YYYY-MM-DD HH:MM:SS" (UTC)
    std::string OrderId;  // the order's id
    std::string Status;   // the status the order has just entered

    static constexpr auto fields = std::tuple{
        rec::Field{"create", &OrderFlow::Create},
        rec::Field{"order_id", &OrderFlow::OrderId},
        rec::Field{"status", &OrderFlow::Status},
    };
};

// The bare topic name of the messages.
inline constexpr const char* kOrderFlowTopic = "order_flow";

}  // namespace orderdomain
