// The accessor of `mall_paying_flow` (payment attempts at the gateway) and its one instance. The generated part is
// app/dao/internal/mall_paying_flow.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_paying_flow.h"

namespace dao {

class MallPayingFlowDao : public internal::MallPayingFlowDao {};

extern MallPayingFlowDao MallPayingFlow;

}  // namespace dao
