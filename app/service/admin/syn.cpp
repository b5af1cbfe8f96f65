/*
 * Provides the slot through which callers reach the platform connection service.
 */
#include "app/service/admin/syn.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ISyn, Syn)
}  // namespace service::admin
