// The accessor of `mall_skus` (SKUs, the saleable variants of a good) and its one instance. The
// generated part is app/dao/internal/mall_skus.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/internal/mall_skus.h"
#include "app/model/context.h"
#include "app/model/entity/mall_skus.h"

namespace dao {

// One page of SKUs and the number of SKUs on it.
struct SkuPage {
    std::optional<std::vector<entity::MallSkus>> List;  // none when the page is empty
    int64_t Total = 0;
};

class MallSkusDao : public internal::MallSkusDao {
public:
    // One page (from 1, `limit` rows) of the shop's SKUs and the number of all of them.
    SkuPage GetListByShopId(model::Context& ctx, int64_t shopId, int64_t page, int64_t limit) const;
    // Every SKU of one page of the shop's goods whose title matches "%" + q + "%" (a LIKE
    // pattern: "%" and "_" in q are wildcards), and the number of the SKUs of all matching
    // goods. 2201 NO_DATA when that page holds no goods.
    SkuPage GetListByShopIdQ(model::Context& ctx, int64_t shopId, int64_t page, int64_t limit,
                             const std::string& q) const;
    void DeleteSkuFromGoodId(model::Context& ctx, int64_t goodId) const;
    // Deletes the SKUs whose goods no longer exists, walking the table in batches of 25.
    void CorrectionData(model::Context& ctx) const;
};

extern MallSkusDao MallSkus;

}  // namespace dao
