// The accessor of `mall_sku_values` (values of a property, such as red or large) and its one
// instance. The generated part is app/dao/internal/mall_sku_values.h; the hand-written queries
// of this table go here.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "app/dao/internal/mall_sku_values.h"
#include "app/model/context.h"
#include "app/model/entity/mall_sku_values.h"
#include "utility/record/record.h"

namespace dao {

// One property and one of its values: the property's goods, the value's image.
struct PropValueOne {
    int64_t GoodId = 0;
    std::string ImgUrl;
    std::string PropId;
    std::string ValueId;
    std::string PropName;
    std::string PropValue;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &PropValueOne::GoodId},     rec::Field{"img_url", &PropValueOne::ImgUrl},
        rec::Field{"prop_id", &PropValueOne::PropId},     rec::Field{"value_id", &PropValueOne::ValueId},
        rec::Field{"prop_name", &PropValueOne::PropName}, rec::Field{"prop_value", &PropValueOne::PropValue},
    };
};

class MallSkuValuesDao : public internal::MallSkuValuesDao {
public:
    // The value; "data is null" when there is none, a failed read unchanged.
    entity::MallSkuValues Info(model::Context& ctx, int64_t valueId) const;
    // The property with that one value; 2201 NO_DATA when the property has no such value.
    PropValueOne GetByPropIdValueId(model::Context& ctx, int64_t propId, int64_t valueId) const;
    // Gives every value the shop of its goods, walking the table in batches of 100.
    void UpdateShopId(model::Context& ctx) const;
};

extern MallSkuValuesDao MallSkuValues;

}  // namespace dao
