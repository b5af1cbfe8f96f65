// The accessor of `admin_role_shop` (which shops a role covers) and its one instance. The generated part is
// app/dao/internal/admin_role_shop.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_role_shop.h"

namespace dao {

class AdminRoleShopDao : public internal::AdminRoleShopDao {};

extern AdminRoleShopDao AdminRoleShop;

}  // namespace dao
