/*
 * Sets up the registry slot for the ITrans service.
 */
#include "app/service/mall/trans.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(ITrans, Trans)
}  // namespace service::mall
