// The accessor of `admin_post_menu` (which menus a post grants) and its one instance. The generated part is
// app/dao/internal/admin_post_menu.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_post_menu.h"

namespace dao {

class AdminPostMenuDao : public internal::AdminPostMenuDao {};

extern AdminPostMenuDao AdminPostMenu;

}  // namespace dao
