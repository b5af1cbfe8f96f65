// ICargoInsurance: the cargo insurance of a shipped order, applied for by the sourcing
// platform's shipment receipt. The storefront order service's insurance fills this slot where
// it is registered; a process without one applies for none and says so in its log.
#pragma once

#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::mall {

class ICargoInsurance {
public:
    virtual ~ICargoInsurance() = default;
    // Applies for the cargo insurance of the order and keeps the outcome in its own records.
    virtual void Insured(model::Context& ctx, const std::string& orderId) = 0;
};

ICargoInsurance& CargoInsurance();
void RegisterCargoInsurance(std::shared_ptr<ICargoInsurance> impl);
// Whether an insurance is registered.
bool HasCargoInsurance();

}  // namespace service::mall
