/*
 * Sets up separate registry slots for member accounts and shop memberships.
 */
#include "app/service/mall/member.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IMallMember, MallMember)
TARVO_SERVICE_SLOT(IMallShopMember, MallShopMember)
}  // namespace service::mall
