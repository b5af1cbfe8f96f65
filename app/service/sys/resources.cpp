/*
 * Sets up the service slot for IResources under the name Resources.
 */
#include "app/service/sys/resources.h"

#include "app/service/registry.h"

namespace service::sys {
TARVO_SERVICE_SLOT(IResources, Resources)
}  // namespace service::sys
