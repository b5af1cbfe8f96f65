// IWareHouse: the warehouses of the shops (console side).
#pragma once

#include <cstdint>
#include <memory>

#include "app/model/context.h"

namespace service::admin {

class IWareHouse {
public:
    virtual ~IWareHouse() = default;
    // Gives a shop without any warehouse its default one ("默认仓库", status 1); a shop that
    // has a warehouse keeps what it has. Database errors as coded errors.
    virtual void CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) = 0;
};

IWareHouse& WareHouse();
void RegisterWareHouse(std::shared_ptr<IWareHouse> impl);

}  // namespace service::admin
