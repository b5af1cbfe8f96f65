/*
 * Gives categories, parameters and goods' values separate slots, so each registers on its own.
 */
#include "app/service/admin/goodinfo.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IScats, Scats)
TARVO_SERVICE_SLOT(IGoodInfos, GoodInfos)
TARVO_SERVICE_SLOT(IGoodInfoValues, GoodInfoValues)
}  // namespace service::admin
