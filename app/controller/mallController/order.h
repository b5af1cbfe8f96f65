// The storefront checkout of the logged-in member.
#pragma once

#include "app/domain/orderdomain/request.h"
#include "app/form/mallForm/order.h"
#include "app/model/context.h"

namespace mallController {

// The checkout request of a body: the member and view of the request context, never the
// body's. Without a member the request ends with 61 "Not Authorized".
template <bool Placing>
orderdomain::OrderRequest conv(const mallForm::CheckoutBody<Placing>& body, model::Context& ctx);

struct cOrder {
    // The priced preview in the request's currency with every problem found, translated into
    // the caller's language; problems do not make the reply an error.
    mallForm::PreorderRes Preorder(model::Context& ctx, const mallForm::PreorderReq& req);
    // Places the body's orders under the member's order lock ("orderlock_" + member, a lease
    // renewed while the placement runs; held elsewhere: 3011), freed on every way out. The
    // shipping address is required unless the orders are picked up.
    mallForm::OrderCreateRes CreateOrder(model::Context& ctx, const mallForm::OrderCreateReq& req);
    // The reads and the insurance below act for the member within the request's shop: an order
    // of another member or shop, or a prepay without an order of the shop, answers NO_DATA as a
    // missing one does.
    // The member's unpaid prepays that hold an order of the shop, each with all its orders.
    mallForm::PrepayOrderListRes PrepayOrderList(model::Context& ctx,
                                                 const mallForm::PrepayOrderListReq& req);
    // The member's orders of the shop in one of the listed states (empty: every state but
    // waiting for payment), newest first, in the transaction currency; another status:
    // WRONG_ORDER_STATUS.
    mallForm::OrderListRes OrderList(model::Context& ctx, const mallForm::OrderListReq& req);
    // The id and status of the member's prepay.
    mallForm::QueryOrderRes QueryOrder(model::Context& ctx, const mallForm::QueryOrderReq& req);
    // Applies for the cargo insurance of the member's order.
    void InsureOrder(model::Context& ctx, const mallForm::InsureOrderReq& req);
    // A payment credential of the member's prepay, valid 600 s (paying::GenerateCredential).
    mallForm::GeneratePaymentCredentialRes GeneratePaymentCredential(
        model::Context& ctx, const mallForm::GeneratePaymentCredentialReq& req);
};

// The payment of a prepay, open without login: the payment credential stands for the member.
struct cPublicOrder {
    // One payment attempt (paying::Pay) in the request's shop. A held paying lock answers
    // ORDER_PAYING (3107) whose message tells the lock's seconds left ("{time}", `lock_ttl`).
    mallForm::OrderPayRes Payment(model::Context& ctx, const mallForm::OrderPayReq& req);
    // Writes the payer's identity name and number on every order of the prepay, only for the
    // storefront token of the prepay's member (else 61 "Not Authorized", nothing written).
    // NO_DATA for a prepay that does not exist or has no order in the request's shop, 3012 for
    // one without details.
    void UpdatePayerInfo(model::Context& ctx, const mallForm::UpdatePayerInfoReq& req);
    // Fills "{time}" of ORDER_PAYING; registered once at start.
    static void RegisterPlaceholders();
};

}  // namespace mallController
