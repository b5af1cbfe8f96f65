// The order-flow outbox: a message leaves only after the status change it announces has been
// committed, and none is lost when the broker is away.
//
// Stage writes the message as a row of `mall_order_flow_outbox` in the context's transaction
// and, once that commits, publishes it and removes the row. A publish that fails is logged
// ("订单状态流转失败") and leaves the row; the relay (a scheduled job) publishes the rows older
// than kRelayAge seconds, oldest first, and removes each one sent.
#pragma once

#include <cstdint>
#include <vector>

#include "app/domain/orderdomain/orderflow.h"
#include "app/model/context.h"
#include "app/service/redisservice/redisservice.h"

namespace orderdomain {

// Rows younger than this belong to a commit whose own publish may still be under way.
inline constexpr int64_t kRelayAge = 30;
// The Redis lock that keeps two relay runs (in one process or several) from overlapping.
inline constexpr const char* kRelayLock = "order_flow_outbox_relay";

// Writes the message's outbox row (inside the context's transaction when it carries one; a
// failed insert throws the mapped database error) and arranges its publication after the
// commit.
void StageOrderFlow(model::Context& ctx, const OrderFlow& message);
// The same for many messages: their rows written in order, and after the commit published in
// that order, the rows of those sent removed in one statement.
void StageOrderFlows(model::Context& ctx, const std::vector<OrderFlow>& messages);

// One relay run: takes kRelayLock (another run holding it: returns at once with 0), then
// publishes and removes the rows older than kRelayAge seconds (timeutil::NowUTC), oldest
// first. Stops at the first failed publish (logged; that row and the later ones stay for the
// next run). Answers the messages published.
int64_t RelayOrderFlow(model::Context& ctx, const redisservice::RedisService& redis);

}  // namespace orderdomain
