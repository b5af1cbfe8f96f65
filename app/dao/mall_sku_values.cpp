/*
 * Reads property values, alone or joined with their property, and corrects their shop ids in
 * batches keyed by value_id.
 */
#include "app/dao/mall_sku_values.h"

#include "app/dao/helpers.h"
#include "app/dao/mall_sku_props.h"

namespace dao {
namespace {

constexpr int64_t kValueCorrectionBatch = 100;

}  // namespace

entity::MallSkuValues MallSkuValuesDao::Info(model::Context& ctx, int64_t valueId) const {
    return detail::OneOr<entity::MallSkuValues>(Ctx(ctx), columns.ValueId, valueId, "data is null");
}

PropValueOne MallSkuValuesDao::GetByPropIdValueId(model::Context& ctx, int64_t propId,
                                                  int64_t valueId) const {
    return db::Mapped([&] {
        // The query starts from the property table and joins this one as "b", so both ids must
        // belong together: value 7 of property 3, asked for under property 4, gives no row and
        // ends as NO_DATA. The selected column names must match the field names of PropValueOne.
        return MallSkuProps.Ctx(ctx)
            .As("a")
            .InnerJoin(Meta(), "b", "a.prop_id=b.prop_id")
            .Fields("a.good_id, b.img_url, a.prop_id, b.value_id, a.prop_name, b.prop_value")
            .Where("a.prop_id", propId)
            .Where("b.value_id", valueId)
            .One<PropValueOne>();
    });
}

void MallSkuValuesDao::UpdateShopId(model::Context& ctx) const {
    detail::CorrectShopIds<entity::MallSkuValues>(ctx, Ctx(ctx), columns.ValueId, kValueCorrectionBatch,
                                                  [](const entity::MallSkuValues& r) { return r.ValueId; });
}

}  // namespace dao
