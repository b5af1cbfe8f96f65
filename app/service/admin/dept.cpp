/*
 * Binds the department interface to its accessor and registration; tree logic stays outside.
 */
#include "app/service/admin/dept.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IDept, Dept)
}  // namespace service::admin
