// sWareHouse (storefront side): reads of mall_warehouse.
#pragma once

#include "app/service/mall/warehouse.h"

namespace logic::mall {

class sWareHouse : public service::mall::IWareHouse {
public:
    std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) override;
};

}  // namespace logic::mall
