// The accessor of `admin_menu_perms` (which API resource groups a menu grants) and its one instance. The generated part is
// app/dao/internal/admin_menu_perms.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_menu_perms.h"

namespace dao {

class AdminMenuPermsDao : public internal::AdminMenuPermsDao {};

extern AdminMenuPermsDao AdminMenuPerms;

}  // namespace dao
