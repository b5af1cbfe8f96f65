#include "app/service/mall/aftersale.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IAfterSale, AfterSale)
}  // namespace service::mall
