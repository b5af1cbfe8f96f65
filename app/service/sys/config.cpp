/*
 * Sets up the service slot for IConfig under the name Config.
 */
#include "app/service/sys/config.h"

#include "app/service/registry.h"

namespace service::sys {
TARVO_SERVICE_SLOT(IConfig, Config)
}  // namespace service::sys
