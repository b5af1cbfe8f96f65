/*
 * Provides the IQynApi slot, so callers depend on the interface, not the HTTP client.
 */
#include "app/service/admin/qynapi.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IQynApi, QynApi)
}  // namespace service::admin
