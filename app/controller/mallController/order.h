// The storefront checkout of the logged-in member.
#pragma once

#include "app/domain/orderdomain/request.h"
#include "app/form/mallForm/order.h"
#include "app/model/context.h"

namespace mallController {

// The checkout request of a body: the member and view of the request context, never the
// body's. Without a member the request ends with 61 "Not Authorized".
orderdomain::OrderRequest conv(const mallForm::PreviewBody& body, model::Context& ctx);

struct cOrder {
    // The priced preview in the request's currency with every problem found, translated into
    // the caller's language; problems do not make the reply an error.
    mallForm::PreorderRes Preorder(model::Context& ctx, const mallForm::PreorderReq& req);
    // Places the body's orders under the member's order lock ("orderlock_" + member; held
    // elsewhere: 3011), freed on every way out. The shipping address is required unless the
    // orders are picked up.
    mallForm::OrderCreateRes CreateOrder(model::Context& ctx, const mallForm::OrderCreateReq& req);
};

}  // namespace mallController
