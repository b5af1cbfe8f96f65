/*
 * Instantiates the registry's slot macro once for each category service interface.
 */
#include "app/service/admin/cats.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ICats, Cats)
TARVO_SERVICE_SLOT(ICatsSub, CatsSub)
}  // namespace service::admin
