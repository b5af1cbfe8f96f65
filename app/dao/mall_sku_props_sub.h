// The accessor of `mall_sku_props_sub` (per-view names of a property) and its one instance. The
// generated part is app/dao/internal/mall_sku_props_sub.h; the hand-written queries of this
// table go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/mall_sku_props_sub.h"
#include "app/model/context.h"
#include "app/model/do/mall_sku_props_sub.h"

namespace dao {

class MallSkuPropsSubDao : public internal::MallSkuPropsSubDao {
public:
    void DeleteSkuPropsSubFromGoodsId(model::Context& ctx, int64_t goodId) const;
    // Each record's set fields inserted, or written over the view row of the same property and
    // view (its other columns keep their values); stops at the first failure.
    void UpdateSkuProps(model::Context& ctx, const std::vector<do_::MallSkuPropsSub>& rows) const;
    // The writer for AI translation results: writes as UpdateSkuProps, but leaves an existing view row
    // whose ai is 0 (kept by hand) unchanged.
    void UpdateSkuPropsAiIs1(model::Context& ctx, const std::vector<do_::MallSkuPropsSub>& rows) const;
};

extern MallSkuPropsSubDao MallSkuPropsSub;

}  // namespace dao
