#include "app/service/admin/transtask.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ITransTask, TransTask)
}  // namespace service::admin
