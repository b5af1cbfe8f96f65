// The accessor of `mall_billing_address` (billing address of an order) and its one instance. The generated part is
// app/dao/internal/mall_billing_address.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_billing_address.h"

namespace dao {

class MallBillingAddressDao : public internal::MallBillingAddressDao {};

extern MallBillingAddressDao MallBillingAddress;

}  // namespace dao
