/*
 * Provides the insurance slot plus a presence check, since registration is optional here.
 */
#include "app/service/mall/cargo_insurance.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(ICargoInsurance, CargoInsurance)
bool HasCargoInsurance() { return ::service::Slot<ICargoInsurance>::Has(); }
}  // namespace service::mall
