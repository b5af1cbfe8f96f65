/*
 * Sets up three slots; registering IMenu does not register IRolemenu or IPostmenu.
 */
#include "app/service/admin/menu.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMenu, Menu)
TARVO_SERVICE_SLOT(IRolemenu, Rolemenu)
TARVO_SERVICE_SLOT(IPostmenu, Postmenu)
}  // namespace service::admin
