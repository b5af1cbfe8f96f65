#include "app/controller/mallController/cart.h"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/com/comcontext.h"
#include "app/controller/mallController/base.h"
#include "app/dao/shop_customer.h"
#include "app/service/admin/shop.h"
#include "app/middleware/middleware.h"
#include "app/service/mall/cart.h"
#include "internal/i18n/i18n.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// The pieces of a text cut at every ";" (a final ";" leaves an empty last piece).
std::vector<std::string_view> Pieces(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        size_t pos = s.find(';', start);
        out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return out;
        start = pos + 1;
    }
}

// The reply of a cart write, its text in the shopper's language.
form::DoneSuccessRes Done(model::Context& ctx) {
    form::DoneSuccessRes res;
    if (const i18n::Translator* t = i18n::Get(middleware::GetLocale(ctx))) res.err_msg = t->T(res.err_msg);
    return res;
}

// The member of a cart write, refused when the database says the member is banned on the
// platform or in the request's shop.
int64_t Writer(model::Context& ctx) {
    const int64_t memberId = GetUserId(ctx);
    dao::CheckNotBanned(ctx, memberId, comContext::GetMallShopId(ctx));
    return memberId;
}

}  // namespace

form::DoneSuccessRes cart::Add(model::Context& ctx, const mallForm::CartAddReq& req) {
    int64_t memberId = Writer(ctx);
    // The SKU's texts are read with the SKU, in the view found here; where finding it would end
    // the request, the view is asked for again after the SKU's checks, which end it there.
    std::optional<int64_t> view = FindViewId(ctx);
    service::mall::Cart().AddSku(ctx, memberId, req.sku_id, req.num, view.value_or(0),
                                 [&] { return view ? *view : GetViewId(ctx); });
    return Done(ctx);
}

std::vector<mallForm::CartDetail> cart::Get(model::Context& ctx, const mallForm::CartGetReq&) {
    int64_t memberId = GetUserId(ctx);
    std::string currency = GetCurrency(ctx);
    auto rows = service::mall::Cart().GetFullInfoByMemberId(ctx, memberId);
    std::map<int64_t, money::Decimal> rates;  // per shop, read once
    std::vector<mallForm::CartDetail> out;
    for (auto& c : rows) {
        if (!c.Sku || !c.Goods) continue;
        auto names = Pieces(c.Row.AttrName), values = Pieces(c.Row.AttrValue);
        if (names.size() != values.size()) continue;
        mallForm::CartDetail d;
        for (size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty()) d.properties.emplace(std::string(names[i]), std::string(values[i]));
        auto rate = rates.find(c.Row.ShopId);
        if (rate == rates.end()) {
            double r = service::admin::Shop().GetCurrencyRate(ctx, c.Row.ShopId, currency, nullptr);
            rate = rates.emplace(c.Row.ShopId, money::Decimal::FromDouble(r)).first;
        }
        d.price = (money::Decimal::FromDouble(c.Sku->Price) * rate->second).Round().ToDouble();
        d.img_url = c.Sku->SkuImage;
        d.off_shelves = c.Goods->OnShelves == 2;
        d.stock_shortage = c.Sku->StockNum < c.Row.Num;
        d.id = c.Row.Id;
        d.member_id = c.Row.MemberId;
        d.sku_id = c.Row.SkuId;
        d.num = c.Row.Num;
        d.shop_id = c.Row.ShopId;
        d.good_id = c.Row.GoodId;
        d.title = std::move(c.Row.Title);
        d.attr_name = std::move(c.Row.AttrName);
        d.attr_value = std::move(c.Row.AttrValue);
        d.create_time = c.Row.CreateTime;
        out.push_back(std::move(d));
    }
    return out;
}

mallForm::CartNumRes cart::Num(model::Context& ctx, const mallForm::CartNumReq&) {
    return {service::mall::Cart().GetTotalByMemberId(ctx, GetUserId(ctx))};
}

form::DoneSuccessRes cart::Update(model::Context& ctx, const mallForm::CartUpdateReq& req) {
    service::mall::Cart().UpdateNumByMemberIdAndSkuId(ctx, Writer(ctx), req.sku_id, req.num);
    return Done(ctx);
}

form::DoneSuccessRes cart::Remove(model::Context& ctx, const mallForm::CartRemoveReq& req) {
    service::mall::Cart().DeleteByMemberIdAndSkuId(ctx, Writer(ctx), req.sku_id);
    return Done(ctx);
}

form::DoneSuccessRes cart::Clear(model::Context& ctx, const mallForm::CartClearReq&) {
    service::mall::Cart().DeleteByMemberId(ctx, Writer(ctx));
    return Done(ctx);
}

}  // namespace mallController
