/*
 * Keeps the priority shipping rows of a shop, each of which ties a warehouse to a weight. The
 * reads and the update start from one query already narrowed to the shop id, then add a weight or
 * a warehouse id, so a warehouse id alone never selects a row here. Insert stores the row as
 * handed in, which leaves setting its shop id to the caller.
 */
#include "app/dao/helpers.h"
#include "app/dao/mall_warehouse_priority_shipping.h"
#include "app/logic/admin/warehouse/warehouse.h"
#include "db/error.h"

namespace logic::admin {
namespace {

// The shop condition lives here so that GetAll, GetByWeight and Update cannot leave it out.
db::Model OfShop(model::Context& ctx, int64_t shopId) {
    return dao::MallWarehousePriorityShipping.Ctx(ctx).Where(
        dao::MallWarehousePriorityShipping.Columns().ShopId, shopId);
}

}  // namespace

uint64_t sWareHousePriorityShipping::Insert(model::Context& ctx,
                                            const do_::MallWarehousePriorityShipping& row) {
    return db::Mapped([&] {
        return static_cast<uint64_t>(dao::MallWarehousePriorityShipping.Ctx(ctx).InsertAndGetId(row));
    });
}

std::vector<entity::MallWarehousePriorityShipping> sWareHousePriorityShipping::GetAll(model::Context& ctx,
                                                                                      int64_t shopId) {
    return dao::detail::AllOrNoData<entity::MallWarehousePriorityShipping>(OfShop(ctx, shopId));
}

entity::MallWarehousePriorityShipping sWareHousePriorityShipping::GetByWeight(model::Context& ctx,
                                                                              int64_t shopId,
                                                                              int32_t weight) {
    return db::Mapped([&] {
        return OfShop(ctx, shopId)
            .Where(dao::MallWarehousePriorityShipping.Columns().Weight, weight)
            .One<entity::MallWarehousePriorityShipping>();
    });
}

// Shop and warehouse id select what is changed, and data carries the columns to write; the row's
// weight plays no part in the match.
void sWareHousePriorityShipping::Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId,
                                        const db::Data& data) {
    db::Mapped([&] {
        OfShop(ctx, shopId)
            .Where(dao::MallWarehousePriorityShipping.Columns().WarehouseId, warehouseId)
            .Update(data);
    });
}

}  // namespace logic::admin
