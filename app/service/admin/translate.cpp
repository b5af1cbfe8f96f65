/*
 * Sets up the single slot that translation callers share.
 */
#include "app/service/admin/translate.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ITranslate, Translate)
}  // namespace service::admin
