// IWareHouse: the warehouses of a shop as the storefront side reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_warehouse.h"

namespace service::mall {

class IWareHouse {
public:
    virtual ~IWareHouse() = default;
    // Every warehouse of the shop in the database's order; NO_DATA when it has none.
    virtual std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) = 0;
};

IWareHouse& WareHouse();
void RegisterWareHouse(std::shared_ptr<IWareHouse> impl);

}  // namespace service::mall
