#include "app/controller/mallController/order.h"

#include "app/controller/mallController/base.h"
#include "app/domain/orderdomain/preorder/preview.h"
#include "xerror/xerror.h"

namespace mallController {

orderdomain::OrderRequest conv(const mallForm::PreviewBody& body, model::Context& ctx) {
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

mallForm::PreorderRes cOrder::Preorder(model::Context& ctx, const mallForm::PreorderReq& req) {
    GetUserId(ctx);  // no member: 61 before anything else
    std::string currency = GetCurrency(ctx);
    preorder::Preview preview(model::Context::Background(), conv(req.Body, ctx), currency);
    auto problems = preview.Solute();
    auto [result, more] = preview.PreviewSummary(false);
    problems.insert(problems.end(), more.begin(), more.end());
    mallForm::PreorderRes res;
    res.order = result.CurrencyConversion();
    res.order.ExchangeRates.clear();
    for (const auto& e : xerror::TranslateMulti(problems, GetLocale(ctx)))
        res.errs.push_back({e.Code(), e.Message()});
    return res;
}

}  // namespace mallController
