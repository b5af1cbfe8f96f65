/*
 * Backs Notice() with a slot; shop and role rules stay with the INotice implementation.
 */
#include "app/service/admin/notice.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(INotice, Notice)
}  // namespace service::admin
