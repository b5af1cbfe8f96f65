// The accessor of `admin_submember_shop` (which shops a sub-account may work in) and its one instance. The generated part is
// app/dao/internal/admin_submember_shop.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_submember_shop.h"

namespace dao {

class AdminSubmemberShopDao : public internal::AdminSubmemberShopDao {};

extern AdminSubmemberShopDao AdminSubmemberShop;

}  // namespace dao
