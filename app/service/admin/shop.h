// IShop: the shops of merchant accounts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/consts/currency.h"

#include "app/dao/mall_shops.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "db/value.h"

namespace service::admin {

// Which shops List answers: member_id alone, the account's shops; a sub-account, the shops
// bound to it, else the account's; both 0, every shop.
struct ShopListFilter {
    uint64_t MemberId = 0;
    int64_t SubmemberId = 0;
    int64_t Page = 1;
    int64_t Limit = 10;
};

struct ShopPage {
    std::vector<entity::MallShops> List;
    int64_t Total = 0;
};

class IShop {
public:
    virtual ~IShop() = default;
    // Inserts the shop row (the caller fills user_id, title, logo, address, create_time) and
    // gives the new shop its default view, and, when `server.mainDomain` is set, its main
    // domain and default warehouse. Answers the new shop id. Runs in one transaction (joining
    // the context's), so a failure leaves nothing of the shop behind. Database errors as coded
    // errors; DOMAIN_EXIST when the main domain is taken.
    virtual int64_t Add(model::Context& ctx, const entity::MallShops& shop) = 0;
    // The shop row; SHOP_DOES_NOT_EXIST when there is none or the read fails.
    virtual entity::MallShops GetByShopId(model::Context& ctx, int64_t shopId) = 0;
    // Sets those columns on the shop's row (no error when there is none). Database errors as
    // coded errors.
    virtual void UpdateByShopId(model::Context& ctx, int64_t shopId, const db::Data& data) = 0;
    // The first shop whose user_id is the account, in the order the database returns them;
    // NO_DATA when the account has none.
    virtual entity::MallShops Get(model::Context& ctx, int64_t accountId) = 0;
    // `trans_currency` of every payment method in table order, duplicates kept; NO_DATA when
    // there is none.
    virtual std::vector<std::string> GetTransCurrencies(model::Context& ctx) = 0;
    // The same as UpdateByShopId.
    virtual void Update(model::Context& ctx, int64_t shopId, const db::Data& data) = 0;
    // One page of shops, newest first, with the count of all matching. Database errors as the
    // plain error "sql执行异常: <database text>".
    virtual ShopPage List(model::Context& ctx, const ShopListFilter& filter) = 0;
    // The shop with its decoded settings: NO_DATA when there is no such shop; the default
    // currency settings and the `dOvra.merchant_id` payment settings when none are stored;
    // CURRENCY_SETTER_WRONG, PAYMENT_SETTER_WRONG, EMAIL_SETTER_WRONG when stored ones do not
    // decode.
    virtual dao::Shop GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) = 0;
    // Replaces the shops a staff sub-account works in with the given ones, in one transaction.
    // The caller checks that the shops are the merchant's. Database errors as the plain error
    // "sql执行异常: <database text>"; a failure changes nothing.
    virtual void UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) = 0;
    // The rate of a currency (the last entry for it wins), from `shop` or, when none is given,
    // the stored shop. CURRENCY_SETTER_WRONG when the shop has no rates, none for that code or
    // a rate of 0.
    virtual double GetCurrencyRate(model::Context& ctx, int64_t shopId, const std::string& code,
                                   const dao::Shop* shop) = 0;
    // The built-in entries of the shop's non-zero rates, in rate order (codes without an entry
    // left out); the USD entry alone when the shop cannot be read or has no rates.
    virtual std::vector<consts::CurrencyInfo> GetCurrencyList(model::Context& ctx, int64_t shopId) = 0;
    // The "corvel_mch_id" digits of a `payment_setter` text; 0 for an empty text;
    // PAYMENT_SETTER_WRONG otherwise.
    virtual uint64_t GetShopCorVelMchID(const std::string& paymentSetter) = 0;
};

IShop& Shop();
void RegisterShop(std::shared_ptr<IShop> impl);

}  // namespace service::admin
