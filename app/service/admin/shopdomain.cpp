/*
 * Creates the IShopdomain slot; the resolver belongs to the registered implementation, not here.
 */
#include "app/service/admin/shopdomain.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IShopdomain, Shopdomain)
}  // namespace service::admin
