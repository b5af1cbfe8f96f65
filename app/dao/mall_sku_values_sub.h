// The accessor of `mall_sku_values_sub` (per-view texts of a property value) and its one
// instance. The generated part is app/dao/internal/mall_sku_values_sub.h; the hand-written
// queries of this table go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/mall_sku_values_sub.h"
#include "app/model/context.h"
#include "app/model/do/mall_sku_values_sub.h"

namespace dao {

class MallSkuValuesSubDao : public internal::MallSkuValuesSubDao {
public:
    void DeleteSkuValuesSubFromGoodsId(model::Context& ctx, int64_t goodId) const;
    // Each record's set fields inserted, or written over the view row of the same value and
    // view (its other columns keep their values); stops at the first failure.
    void UpdatePropValue(model::Context& ctx, const std::vector<do_::MallSkuValuesSub>& rows) const;
    // The writer for AI translation results: writes as UpdatePropValue, but leaves an existing view row
    // whose ai is 0 (kept by hand) unchanged.
    void UpdatePropValueAiIs1(model::Context& ctx, const std::vector<do_::MallSkuValuesSub>& rows) const;
};

extern MallSkuValuesSubDao MallSkuValuesSub;

}  // namespace dao
