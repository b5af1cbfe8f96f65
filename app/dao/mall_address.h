// The accessor of `mall_address` (shipping addresses of a member) and its one instance. The generated part is
// app/dao/internal/mall_address.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_address.h"

namespace dao {

class MallAddressDao : public internal::MallAddressDao {};

extern MallAddressDao MallAddress;

}  // namespace dao
