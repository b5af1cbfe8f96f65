/*
 * Ties the parcel shipment interface to its accessor; no carrier call happens here.
 */
#include "app/service/admin/international_waybill.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IInternationalWaybill, InternationalWaybill)
}  // namespace service::admin
