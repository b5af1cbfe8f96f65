#include "app/service/admin/postfee.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IPostfee, Postfee)
}  // namespace service::admin
