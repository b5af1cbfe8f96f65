/*
 * Gives after-sales and their lines separate slots, each registered separately.
 */
#include "app/service/mall/aftersale.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IAfterSale, AfterSale)
TARVO_SERVICE_SLOT(IAfterSaleItem, AfterSaleItem)
}  // namespace service::mall
