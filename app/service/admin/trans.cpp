/*
 * Supplies the slot behind the accessor for recording untranslated phrases.
 */
#include "app/service/admin/trans.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ITrans, Trans)
}  // namespace service::admin
