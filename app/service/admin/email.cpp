#include "app/service/admin/email.h"

#include "app/service/registry.h"

namespace service::admin {

TARVO_SERVICE_SLOT(IEmail, Email)

}  // namespace service::admin
