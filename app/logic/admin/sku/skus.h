// sSkus and sSkusSub: the SKUs of a goods over mall_skus and their per-view rows over
// mall_skus_sub.
#pragma once

#include "app/service/admin/skus.h"

namespace logic::admin {

// Declares the SKU operations of the admin service as two classes with no data members, so a call
// depends only on its arguments, the context and the database. Most sSkus calls take a SKU or
// goods id; those that also take viewId answer for one view of the goods. sSkusSub writes the
// per-view rows, and its Add takes the same shop, goods and view ids as the Add of sSkus but its
// own entry type.
class sSkus : public service::admin::ISkus {
public:
    void Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
             const std::vector<service::admin::SkuAddParam>& entries) override;
    entity::MallSkus GetBySkuId(model::Context& ctx, int64_t skuId) override;
    std::vector<service::admin::Sku> GetBySkuIds(model::Context& ctx, const std::vector<int64_t>& skuIds) override;
    std::vector<service::admin::SkuAndGoodDetail> GetBySkuIdsViewId(model::Context& ctx,
                                                                    const std::vector<int64_t>& skuIds,
                                                                    int64_t viewId) override;
    void Delete(model::Context& ctx, int64_t goodId, int64_t skuId) override;
    std::vector<entity::MallSkus> GetByGoodId(model::Context& ctx, int64_t goodId) override;
    std::vector<service::admin::SkusContent> GetByGoodIdViewId(model::Context& ctx, int64_t goodId,
                                                               int64_t viewId) override;
    // A map holds one entry per key, so an id repeated in goodIds cannot give two entries.
    std::map<int64_t, std::vector<service::admin::SkusContent>> GetByGoodIdsViewId(
        model::Context& ctx, const std::vector<int64_t>& goodIds, int64_t viewId) override;
    // Takes no context, unlike the other methods. Both halves of the pair have the same type, so
    // swapping them compiles without a warning.
    std::pair<std::vector<int64_t>, std::vector<int64_t>> SelectValueIdBySkuPropsIds(
        const std::string& propsIds) override;
    std::map<int64_t, service::admin::SkuStock> GetStockNumBySkuIds(model::Context& ctx,
                                                                    const std::vector<int64_t>& skuIds) override;
    // Columns are keyed by plain strings: a misspelt column name is not caught at compile time.
    void UpdateBySkuId(model::Context& ctx, int64_t skuId, const std::map<std::string, db::Value>& columns) override;
    void IncrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) override;
    void DecrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) override;
    service::admin::SkuViewDetail GetSkuViewDetail(model::Context& ctx, int64_t goodId, int64_t skuId,
                                                   int64_t viewId) override;
    service::admin::SkuListOut GetByShopId(model::Context& ctx, const service::admin::SkuListInp& in) override;
};

class sSkusSub : public service::admin::ISkusSub {
public:
    void Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
             const std::vector<service::admin::SkuSubAddParam>& entries) override;
};

}  // namespace logic::admin
