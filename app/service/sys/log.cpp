/*
 * Sets up the service slot for ILog under the name Log.
 */
#include "app/service/sys/log.h"

#include "app/service/registry.h"

namespace service::sys {
TARVO_SERVICE_SLOT(ILog, Log)
}  // namespace service::sys
