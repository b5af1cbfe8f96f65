// The accessor of `mall_refund_request` (refunds asked of the payment gateway and not yet notified: written with the order's step to refunding, removed by the refunded notification or when the gateway surely did not take it) and its one instance. The generated part is
// app/dao/internal/mall_refund_request.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_refund_request.h"

namespace dao {

class MallRefundRequestDao : public internal::MallRefundRequestDao {};

extern MallRefundRequestDao MallRefundRequest;

}  // namespace dao
