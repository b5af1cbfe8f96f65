/*
 * Sets up the registry slot for the storefront sitemap service.
 */
#include "app/service/mall/sitemap.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(ISiteMap, SiteMap)
}  // namespace service::mall
