/*
 * Sets up the service slot for IProvinces under the name Provinces.
 */
#include "app/service/sys/provinces.h"

#include "app/service/registry.h"

namespace service::sys {
TARVO_SERVICE_SLOT(IProvinces, Provinces)
}  // namespace service::sys
