/*
 * Fills the registry slot that PushOrderLog() and RegisterPushOrderLog() share.
 */
#include "app/service/api/push_order_log.h"

#include "app/service/registry.h"

namespace service::api {
TARVO_SERVICE_SLOT(IPushOrderLog, PushOrderLog)
}  // namespace service::api
