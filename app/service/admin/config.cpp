#include "app/service/admin/config.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IConfig, Config)
}  // namespace service::admin
