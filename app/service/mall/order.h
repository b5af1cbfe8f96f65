// IOrder: storefront orders.
#pragma once

#include <memory>

#include "app/model/context.h"

namespace service::mall {

class IOrder {
public:
    virtual ~IOrder() = default;
    // Closes the prepays whose payment time has run out (at most 50 a call) with their orders;
    // logs its own failures.
    virtual void CloseTimeOutOrder(model::Context& ctx) = 0;
};

IOrder& Order();
void RegisterOrder(std::shared_ptr<IOrder> impl);

}  // namespace service::mall
