// IShop: the shops of merchant accounts.
#pragma once

#include <cstdint>
#include <memory>

#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"

namespace service::admin {

class IShop {
public:
    virtual ~IShop() = default;
    // The first shop whose user_id is the account, in the order the database returns them;
    // NO_DATA when the account has none.
    virtual entity::MallShops Get(model::Context& ctx, int64_t accountId) = 0;
};

IShop& Shop();
void RegisterShop(std::shared_ptr<IShop> impl);

}  // namespace service::admin
