/*
 * Sets up the registry slot for looking up locally recorded payment methods.
 */
#include "app/service/mall/pmethod.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IPaymentMethod, PaymentMethod)
}  // namespace service::mall
