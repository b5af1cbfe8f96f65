/*
 * Sets up the registry slot for the shop uploads service.
 */
#include "app/service/mall/uploads.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IUploads, Uploads)
}  // namespace service::mall
