/*
 * Stores and reads named settings of a shop, one row per shop and name, with the data kept as
 * plain text that is not interpreted here. Database failures pass through db::Mapped in all three
 * methods.
 */
#include "app/dao/mall_shop_configs.h"

#include "app/model/entity/mall_shop_configs.h"
#include "db/error.h"

namespace dao {

void MallShopConfigsDao::Save(model::Context& ctx, int64_t shopId, const std::string& name,
                              const std::string& data) const {
    db::Mapped([&] {
        // Shop and name travel in the same record as the data, as the upsert needs them to find
        // the row to replace.
        Ctx(ctx).Upsert(db::Data{{columns.ShopId, shopId}, {columns.Name, name}, {columns.Data, data}});
    });
}

std::string MallShopConfigsDao::GetByShopIdName(model::Context& ctx, int64_t shopId,
                                                const std::string& name) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, shopId)
            .Where(columns.Name, name)
            .One<entity::MallShopConfigs>()
            .Data;
    });
}

std::map<std::string, std::string> MallShopConfigsDao::GetAllByShopId(model::Context& ctx,
                                                                      int64_t shopId) const {
    return db::Mapped([&] {
        std::map<std::string, std::string> out;
        // A shop with no settings gives an empty map, unlike GetByShopIdName, which fails.
        for (auto& row : Ctx(ctx).Where(columns.ShopId, shopId).All<entity::MallShopConfigs>())
            out[row.Name] = std::move(row.Data);
        return out;
    });
}

}  // namespace dao
