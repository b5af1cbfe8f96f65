#include "app/service/mall/member.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IMallMember, MallMember)
}  // namespace service::mall
