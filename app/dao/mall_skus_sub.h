// The accessor of `mall_skus_sub` (per-view fields of a SKU) and its one instance. The generated
// part is app/dao/internal/mall_skus_sub.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_skus_sub.h"
#include "app/model/context.h"

namespace dao {

class MallSkusSubDao : public internal::MallSkusSubDao {
public:
    void DeleteSkuSubFromGoodsId(model::Context& ctx, int64_t goodId) const;
    // Deletes the per-view SKU rows whose goods no longer exists, walking the table in batches
    // of 25 by (sku_id, view_id), so every view row of a SKU is visited.
    void CorrectionData(model::Context& ctx) const;
};

extern MallSkusSubDao MallSkusSub;

}  // namespace dao
