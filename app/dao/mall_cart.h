// The accessor of `mall_cart` (shopping-cart lines of a member) and its one instance. The generated part is
// app/dao/internal/mall_cart.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_cart.h"

namespace dao {

class MallCartDao : public internal::MallCartDao {};

extern MallCartDao MallCart;

}  // namespace dao
