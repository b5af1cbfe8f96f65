// The console's priority shipping: weights of the caller's shop's warehouses.
#pragma once

#include "app/form/adminForm/shippingpolicy.h"
#include "app/model/context.h"

namespace adminController {

struct cShippingPolicy {
    // A row for a warehouse of the caller's shop with a weight no row of the shop has yet.
    adminForm::PriorityCreateRes PriorityCreate(model::Context& ctx, const adminForm::PriorityCreateReq& req);
    // Sets the weights in list order; the first failing entry ends the call, the ones before it
    // stay set. A warehouse without a row of the shop changes nothing.
    void PriorityUpdate(model::Context& ctx, const adminForm::PriorityUpdateReq& req);
};

}  // namespace adminController
