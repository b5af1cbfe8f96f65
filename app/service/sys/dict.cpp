/*
 * Sets up the service slot for IDict under the name Dict.
 */
#include "app/service/sys/dict.h"

#include "app/service/registry.h"

namespace service::sys {
TARVO_SERVICE_SLOT(IDict, Dict)
}  // namespace service::sys
