// The accessor of `mall_sku_props` (properties, such as colour or size, of a good) and its one
// instance. The generated part is app/dao/internal/mall_sku_props.h; the hand-written queries
// of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/dao/internal/mall_sku_props.h"
#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_sku_props.h"

namespace dao {

class MallSkuPropsDao : public internal::MallSkuPropsDao {
public:
    // The property; "sku_prop data is null" when there is none, a failed read unchanged.
    entity::MallSkuProps Info(model::Context& ctx, int64_t propId) const;
    // The goods' properties, each with its values; none when the goods has no property.
    std::optional<std::vector<model::PropsAllValues>> GetAllByGoodId(model::Context& ctx,
                                                                     int64_t goodId) const;
    void DeleteSkuPropsFromGoodId(model::Context& ctx, int64_t goodId) const;
    // Gives every property the shop of its goods, walking the table in batches of 100.
    void UpdateShopId(model::Context& ctx) const;
};

extern MallSkuPropsDao MallSkuProps;

}  // namespace dao
