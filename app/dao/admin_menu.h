// The accessor of `admin_menu` (console menus, directories and buttons, a tree) and its one instance. The generated part is
// app/dao/internal/admin_menu.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_menu.h"

namespace dao {

class AdminMenuDao : public internal::AdminMenuDao {};

extern AdminMenuDao AdminMenu;

}  // namespace dao
