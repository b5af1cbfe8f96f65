/*
 * Provides the grade service's slot, keeping callers dependent on IMemberGrade alone.
 */
#include "app/service/admin/membergrade.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMemberGrade, MemberGrade)
}  // namespace service::admin
