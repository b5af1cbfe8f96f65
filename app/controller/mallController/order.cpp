/*
 * Takes a shopper from checkout preview to paid order: preview, placement under a lock, a payment
 * credential, then the payment itself. Placement answers a prepay id, which the credential,
 * payment, status and payer calls then use; one prepay can cover several orders, possibly of
 * different shops. The cOrder methods start from the logged-in member, while in cPublicOrder
 * Payment reads none and UpdatePayerInfo looks for the token itself. Look-ups by id are followed
 * by owner and shop checks here, and a mismatch mostly answers NO_DATA, as if nothing were found.
 */
#include "app/controller/mallController/order.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "app/com/response.h"
#include "app/controller/mallController/base.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/paying/paying.h"
#include "app/domain/orderdomain/placement/placement.h"
#include "app/domain/orderdomain/preorder/preview.h"
#include "app/middleware/middleware.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "utility/record/bind.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// The code UpdatePayerInfo ends with, the same 61 that member routes give to a request without a
// member.
constexpr int64_t kNotAuthorized = 61;

// The body's shipping address as its rule asks for it, for an order that is not picked up:
// the rule's own message when it is missing.
void RequireAddress(const mallForm::PlaceBody& body) {
    // Tests only for an empty id, not whether the address exists. The field is picked by position,
    // so the assert breaks the build if the body's fields are reordered. If its rules ever lose
    // the required one, the loop ends without an error and an empty id passes.
    if (!body.address_id.empty()) return;
    constexpr auto& field = std::get<5>(mallForm::PlaceBody::fields);
    static_assert(field.name == "address_id");
    static const rec::RuleSet rules = rec::ParseRules(field.rules);
    for (const auto& rule : rules.rules)
        if (rule.IsRequired()) throw rec::BindError(rec::RuleMessage(rule, field.name));
}

// The member's order lock as a lease, renewed while the placement runs and freed on every way
// out, with what an earlier placement of the checkout left; held by another placement: 3011.
placement::Claim ClaimOrderLock(int64_t memberId, const std::string& serial) {
    try {
        return placement::ClaimCheckout(memberId, serial);
    } catch (const xerror::Error& e) {
        // Only the held lock is renamed; other errors keep their own code.
        if (e == xerror::LOCK_IN_USE) throw xerror::INVALID_PREVIEW_CREDENTIAL;
        throw;
    }
}

// The states the member's order list may be asked for ("" for all but the unpaid ones).
constexpr std::array<std::string_view, 9> kListedStates{
    "",
    "ORDER_PAID",
    orderdomain::ORDER_WAIT_SHIP,
    orderdomain::ORDER_AFTER_SALE,
    orderdomain::ORDER_WAIT_RECEIPT,
    orderdomain::ORDER_WAIT_RATE,
    orderdomain::ORDER_REFUNDING,
    orderdomain::ORDER_REFUNDED,
    orderdomain::ORDER_CLOSED,
};

// One matching order is enough. For shop 2, a prepay with orders of shops 1 and 2 matches, and one
// without orders does not.
bool InShop(const std::vector<dao::Order>& orders, int64_t shopId) {
    return std::any_of(orders.begin(), orders.end(),
                       [&](const dao::Order& o) { return o.MallOrder.ShopId == shopId; });
}

}  // namespace

// Turns either checkout body into the one request type that preview and placement share. Member
// and view come from the context, not from the body.
template <bool Placing>
orderdomain::OrderRequest conv(const mallForm::CheckoutBody<Placing>& body, model::Context& ctx) {
    orderdomain::OrderRequest r;
    r.MemberId = GetUserId(ctx);
    r.PreviewSerialId = body.preview_serial_id;
    r.FromId = body.from_id;
    r.FxId = body.fx_id;
    r.MemberNote = body.member_note;
    r.ShoppingList = body.shopping_list;
    r.Express = body.express;
    r.AddressId = body.address_id;
    r.IdType = body.id_type;
    r.IdName = body.id_name;
    r.IdNumber = body.id_number;
    r.BillingAddressId = body.billing_address_id;
    r.CombinePay = body.combine_pay;
    r.HasInsurance = body.has_insurance;
    r.ViewId = GetViewId(ctx);
    return r;
}
// The template's definition lives in this source, so these two forms are instantiated explicitly
// for the linker.
template orderdomain::OrderRequest conv(const mallForm::PreviewBody&, model::Context&);
template orderdomain::OrderRequest conv(const mallForm::PlaceBody&, model::Context&);

mallForm::PreorderRes cOrder::Preorder(model::Context& ctx, const mallForm::PreorderReq& req) {
    GetUserId(ctx);  // no member: 61 before anything else
    std::string currency = GetCurrency(ctx);
    // The preview gets a background context instead of the request's, so the body, member, view
    // and currency are passed in explicitly.
    preorder::Preview preview(model::Context::Background(), conv(req.Body, ctx), currency);
    // Problems are collected, not thrown: the shopper gets the order as far as it could be worked
    // out together with what is wrong with it. Those of Solute come first, then those of the
    // summary.
    auto problems = preview.Solute();
    auto [result, more] = preview.PreviewSummary(false);
    problems.insert(problems.end(), more.begin(), more.end());
    mallForm::PreorderRes res;
    res.order = result.CurrencyConversion();
    // Emptied after the conversion, so the reply does not carry the rates.
    res.order.ExchangeRates.clear();
    // Each problem reads as the reply's own message would: its key (or, for a plain error, its
    // text) through the catalogue of the request's language.
    const std::string locale = middleware::GetLocale(ctx);
    for (const auto& e : xerror::Errors2XErrors(problems)) {
        xerror::Error shown = e.Translate(locale);
        res.errs.push_back({shown.Code(), shown.Message()});
    }
    return res;
}

mallForm::OrderCreateRes cOrder::CreateOrder(model::Context& ctx, const mallForm::OrderCreateReq& req) {
    const int64_t memberId = GetUserId(ctx);  // no member: 61 before anything else
    if (!req.is_pick_up_order) RequireAddress(req.Body);
    // Taken after the address check, so a request that fails there does not hold the lock. The
    // claim is a local that lives until the return, which keeps the lease over the whole of Place.
    placement::Claim claim = ClaimOrderLock(memberId, req.Body.preview_serial_id);
    std::string currency = GetCurrency(ctx);
    mallForm::OrderCreateRes res;
    res.prepay_id = placement::Place(ctx, conv(req.Body, ctx), currency, req.is_pick_up_order, claim);
    res.expire_in = placement::kPrepaySeconds;
    return res;
}

mallForm::PrepayOrderListRes cOrder::PrepayOrderList(model::Context& ctx,
                                                     const mallForm::PrepayOrderListReq&) {
    const int64_t memberId = GetUserId(ctx);
    const int64_t shopId = GetShopId(ctx);
    auto list = service::mall::Prepay().GetFullPrepayDetails(ctx, memberId);
    // A matching prepay stays whole, including its orders of other shops. When none is left the
    // member gets NO_DATA, not an empty list.
    std::erase_if(list, [&](const dao::PrepayOrderDetails& p) { return !InShop(p.OrderList, shopId); });
    if (list.empty()) throw xerror::NO_DATA;
    return {std::move(list)};
}

mallForm::OrderListRes cOrder::OrderList(model::Context& ctx, const mallForm::OrderListReq& req) {
    const int64_t memberId = GetUserId(ctx);
    // Checked before any read, so the services are asked only for states in the table.
    if (std::find(kListedStates.begin(), kListedStates.end(), req.status) == kListedStates.end())
        throw xerror::WRONG_ORDER_STATUS;
    const int64_t shopId = GetShopId(ctx);
    // Either number alone switches to paging and the other gets its default: page 0 with limit 20
    // reads page 1 of 20, page 3 with limit 0 reads page 3 of 10. With neither, the full list is
    // read.
    if (req.page > 0 || req.limit > 0)
        return {service::mall::Order().GetPageByMemberId(ctx, memberId, shopId, req.status,
                                                         req.page > 0 ? req.page : 1,
                                                         req.limit > 0 ? req.limit : 10)};
    auto list = service::mall::Order().GetAllByMemberId(ctx, memberId, req.status);
    // The unpaged read is not given the shop, so other shops' orders are removed here; the paged
    // read above passes the shop along.
    std::erase_if(list, [&](const dao::Order& o) { return o.MallOrder.ShopId != shopId; });
    if (list.empty()) throw xerror::NO_DATA;
    return {std::move(list)};
}

mallForm::QueryOrderRes cOrder::QueryOrder(model::Context& ctx, const mallForm::QueryOrderReq& req) {
    const int64_t memberId = GetUserId(ctx);
    const int64_t shopId = GetShopId(ctx);
    auto prepay = service::mall::Prepay().GetPrepayDetailsByPrepayId(ctx, req.prepay_id);
    // The prepay was fetched by its id alone, so its owner must be compared before anything about
    // it is answered.
    if (prepay.Prepay.MemberId != static_cast<uint64_t>(memberId)) throw xerror::NO_DATA;
    for (const auto& d : prepay.Details) {
        try {
            if (service::mall::Order().GetByOrderId(ctx, memberId, d.DetailId).MallOrder.ShopId == shopId)
                return {prepay.Prepay.PrepayId, prepay.Prepay.Status};
        } catch (const xerror::Error& e) {
            // An order that is not found does not end the search; the next detail is tried. Other
            // errors do end it.
            if (e.Code() != xerror::NO_DATA.Code()) throw;
        }
    }
    // Also reached when the prepay has no details.
    throw xerror::NO_DATA;
}

void cOrder::InsureOrder(model::Context& ctx, const mallForm::InsureOrderReq& req) {
    const int64_t memberId = GetUserId(ctx);
    const int64_t shopId = GetShopId(ctx);
    auto order = service::mall::Order().GetByOrderId(ctx, memberId, req.order_id);
    // Insured takes only the order id, so the member's look-up and this shop test have to come
    // before it.
    if (order.MallOrder.ShopId != shopId) throw xerror::NO_DATA;
    service::mall::Order().Insured(ctx, req.order_id);
}

mallForm::GeneratePaymentCredentialRes cOrder::GeneratePaymentCredential(
    model::Context& ctx, const mallForm::GeneratePaymentCredentialReq& req) {
    const int64_t memberId = GetUserId(ctx);
    mallForm::GeneratePaymentCredentialRes res;
    res.credential_id = paying::GenerateCredential(ctx, memberId, GetShopId(ctx), req.prepay_id);
    return res;
}

mallForm::OrderPayRes cPublicOrder::Payment(model::Context& ctx, const mallForm::OrderPayReq& req) {
    paying::Attempt a =
        paying::Pay(ctx, GetShopId(ctx), {req.prepay_id, req.credential_id, req.pay_way_id, req.scene_type});
    mallForm::OrderPayRes res;
    // Set before the test below, because the error carries this reply too: while a payment is
    // under way the shopper is told the lock time, and the placeholder registered at the end reads
    // it.
    res.lock_ttl = a.LockTtl;
    if (!a.Result) throw http::ErrorWithResult(xerror::ORDER_PAYING, res);
    res.h5 = std::move(a.Result->H5);
    res.native = std::move(a.Result->Native);
    res.jsapi = std::move(a.Result->Jsapi);
    return res;
}

void cPublicOrder::UpdatePayerInfo(model::Context& ctx, const mallForm::UpdatePayerInfoReq& req) {
    const std::optional<int64_t> caller = TokenUserId(ctx);
    // The code below reads *caller without a further test, so it relies on EndRequest not
    // returning.
    if (!caller) response::EndRequest(ctx, kNotAuthorized, "Not Authorized");
    const int64_t shopId = GetShopId(ctx);
    const dao::PrepayList prepay = service::mall::Prepay().GetPrepayDetailsByPrepayId(ctx, req.prepay_id);
    if (prepay.Details.empty()) throw xerror::INVALID_PREPAY_CREDENTIAL;
    if (static_cast<int64_t>(prepay.Prepay.MemberId) != *caller)
        response::EndRequest(ctx, kNotAuthorized, "Not Authorized");
    std::vector<std::string> orderIds;
    bool inShop = false;
    // Every order id is collected, but orders are loaded only until one is in the shop: with three
    // orders and the second matching, the third is not loaded. Unlike in QueryOrder, an order that
    // is not found ends the request.
    for (const auto& d : prepay.Details) {
        orderIds.push_back(d.DetailId);
        inShop = inShop ||
                 service::mall::Order().GetByOrderId(ctx, *caller, d.DetailId).MallOrder.ShopId == shopId;
    }
    if (!inShop) throw xerror::NO_DATA;
    // Writes to all orders of the prepay, also those of other shops, so they share one payer.
    service::mall::Order().UpdateByOrderIds(ctx, orderIds,
                                            db::Data{{"id_name", req.id_name}, {"id_number", req.id_number}});
}

// Must run before Payment's ORDER_PAYING message is built. The reply type has to be the one thrown
// there; a lock_ttl of 30 turns "{time}" into "30".
void cPublicOrder::RegisterPlaceholders() {
    response::RegisterPlaceholders<mallForm::OrderPayRes>(
        xerror::ORDER_PAYING.Code(), [](std::string& m, const mallForm::OrderPayRes& r) {
            response::ReplaceAll(m, "{time}", std::to_string(r.lock_ttl));
        });
}

}  // namespace mallController
