/*
 * Defines the slot behind Address() and RegisterAddress(), holding no address logic.
 */
#include "app/service/mall/address.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IAddress, Address)
}  // namespace service::mall
