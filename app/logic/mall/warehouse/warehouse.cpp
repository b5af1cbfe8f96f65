#include "app/logic/mall/warehouse/warehouse.h"

#include "app/dao/mall_warehouse.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {

std::vector<entity::MallWarehouse> sWareHouse::GetAll(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped([&] {
        return dao::MallWarehouse.Ctx(ctx)
            .Where(dao::MallWarehouse.Columns().ShopId, shopId)
            .All<entity::MallWarehouse>();
    });
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

}  // namespace logic::mall
