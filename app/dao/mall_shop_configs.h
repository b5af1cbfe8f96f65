// The accessor of `mall_shop_configs` (named per-shop settings) and its one instance. The
// generated part is app/dao/internal/mall_shop_configs.h; the hand-written queries of this
// table go here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/dao/internal/mall_shop_configs.h"
#include "app/model/context.h"

namespace dao {

class MallShopConfigsDao : public internal::MallShopConfigsDao {
public:
    // Stores the named setting of the shop: one row per (shop_id, name), replaced when saved again.
    void Save(model::Context& ctx, int64_t shopId, const std::string& name, const std::string& data) const;
    // The setting's data; 2201 NO_DATA when it was never saved.
    std::string GetByShopIdName(model::Context& ctx, int64_t shopId, const std::string& name) const;
    // Every setting of the shop, name to data.
    std::map<std::string, std::string> GetAllByShopId(model::Context& ctx, int64_t shopId) const;
};

extern MallShopConfigsDao MallShopConfigs;

}  // namespace dao
