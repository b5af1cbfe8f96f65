// The accessor of `mall_order_flow_outbox` (order-flow messages not yet published: written with the status change, sent after its commit and then removed) and its one instance. The generated part is
// app/dao/internal/mall_order_flow_outbox.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order_flow_outbox.h"

namespace dao {

class MallOrderFlowOutboxDao : public internal::MallOrderFlowOutboxDao {};

extern MallOrderFlowOutboxDao MallOrderFlowOutbox;

}  // namespace dao
