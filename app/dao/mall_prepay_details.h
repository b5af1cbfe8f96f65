// The accessor of `mall_prepay_details` (sub-orders of a prepay with their currencies) and its one instance. The generated part is
// app/dao/internal/mall_prepay_details.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_prepay_details.h"

namespace dao {

class MallPrepayDetailsDao : public internal::MallPrepayDetailsDao {};

extern MallPrepayDetailsDao MallPrepayDetails;

}  // namespace dao
