// IShop: the shops of merchant accounts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/dao/mall_shops.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"

namespace service::admin {

class IShop {
public:
    virtual ~IShop() = default;
    // Inserts the shop row (the caller fills user_id, title, logo, address, create_time) and
    // gives the new shop its default view, and, when `server.mainDomain` is set, its main
    // domain and default warehouse. Answers the new shop id. Runs in one transaction (joining
    // the context's), so a failure leaves nothing of the shop behind. Database errors as coded
    // errors; DOMAIN_EXIST when the main domain is taken.
    virtual int64_t Add(model::Context& ctx, const entity::MallShops& shop) = 0;
    // The first shop whose user_id is the account, in the order the database returns them;
    // NO_DATA when the account has none.
    virtual entity::MallShops Get(model::Context& ctx, int64_t accountId) = 0;
    // The shop with its decoded settings: NO_DATA when there is no such shop,
    // EMAIL_SETTER_WRONG when its mail settings do not decode.
    virtual dao::Shop GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) = 0;
    // Replaces the shops a staff sub-account works in with the given ones, in one transaction.
    // The caller checks that the shops are the merchant's. Database errors as the plain error
    // "sql执行异常: <database text>"; a failure changes nothing.
    virtual void UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) = 0;
};

IShop& Shop();
void RegisterShop(std::shared_ptr<IShop> impl);

}  // namespace service::admin
