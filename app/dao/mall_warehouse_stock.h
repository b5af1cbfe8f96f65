// The accessor of `mall_warehouse_stock` (stock of a SKU in a warehouse) and its one instance,
// with the read models of the warehouse-stock page. The generated part is
// app/dao/internal/mall_warehouse_stock.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/internal/mall_warehouse_stock.h"
#include "app/model/context.h"
#include "app/model/entity/mall_skus.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "utility/record/record.h"

namespace dao {

// A stock row with its SKU (none when the SKU no longer exists).
struct WarehouseSkuDetails {
    entity::MallWarehouseStock Stock;
    std::optional<entity::MallSkus> Sku;
    static constexpr auto fields = std::tuple{
        rec::Embed<WarehouseSkuDetails, entity::MallWarehouseStock>{&WarehouseSkuDetails::Stock},
        rec::Field{"sku", &WarehouseSkuDetails::Sku},
    };
};

// One line of a warehouse's stock page: the SKU's keys at the top level, its "stock_num" the
// warehouse's quantity, and the stock row's "title".
struct SkuDetails {
    entity::MallSkus Sku;
    std::string Title;
    static constexpr auto fields = std::tuple{
        rec::Embed<SkuDetails, entity::MallSkus>{&SkuDetails::Sku},
        rec::Field{"title", &SkuDetails::Title},
    };
};

class MallWarehouseStockDao : public internal::MallWarehouseStockDao {
public:
    // `limit` stock rows of the warehouse after the first `offset` (in row order), each with its
    // SKU; two reads, the SKUs of the page in one. Data-layer failures pass unmapped.
    std::vector<WarehouseSkuDetails> PageWithSku(model::Context& ctx, uint64_t warehouseId, int64_t offset,
                                                 int64_t limit) const;
};

extern MallWarehouseStockDao MallWarehouseStock;

}  // namespace dao
