// sWareHouse: the warehouses of the shops over mall_warehouse.
#pragma once

#include <cstdint>

#include "app/service/admin/warehouse.h"

namespace logic::admin {

class sWareHouse : public service::admin::IWareHouse {
public:
    void CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) override;
};

// A new warehouse id: 32 random bits (the first four bytes of a random UUID, big-endian).
uint64_t NewWarehouseId();

}  // namespace logic::admin
