/*
 * Ties IResource to its slot; role checks are left to the implementation.
 */
#include "app/service/admin/resource.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IResource, Resource)
}  // namespace service::admin
