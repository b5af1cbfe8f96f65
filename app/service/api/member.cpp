/*
 * Fills the registry slot that Member() and RegisterMember() share.
 */
#include "app/service/api/member.h"

#include "app/service/registry.h"

namespace service::api {
TARVO_SERVICE_SLOT(IMember, Member)
}  // namespace service::api
