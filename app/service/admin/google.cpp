/*
 * Ties the search-console interface to its accessor, without any token handling here.
 */
#include "app/service/admin/google.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IGoogle, Google)
}  // namespace service::admin
