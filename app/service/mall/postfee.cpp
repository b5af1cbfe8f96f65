/*
 * Sets up the freight slot; the calculation belongs to the registered implementation.
 */
#include "app/service/mall/postfee.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IPostfee, Postfee)
}  // namespace service::mall
