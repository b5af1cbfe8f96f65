// sCart: a storefront member's cart rows.
#pragma once

#include "app/service/mall/cart.h"

namespace logic::mall {

class sCart : public service::mall::ICart {
public:
    void Add(model::Context& ctx, const entity::MallCart& row) override;
    std::vector<entity::MallCart> GetByMemberId(model::Context& ctx, int64_t memberId) override;
    std::vector<input::Cart> GetFullInfoByMemberId(model::Context& ctx, int64_t memberId) override;
    void DeleteByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId) override;
    void DeleteByMemberId(model::Context& ctx, int64_t memberId) override;
    int64_t GetTotalByMemberId(model::Context& ctx, int64_t memberId) override;
    void UpdateNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId,
                                     int32_t num) override;
    bool IncrNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId,
                                   int32_t amount) override;
    std::optional<input::CartSku> GetSkuForAdd(model::Context& ctx, int64_t memberId, int64_t skuId) override;
    service::admin::SkuViewDetail ViewTexts(model::Context& ctx, const entity::MallSkus& sku,
                                            const std::string& goodsTitle, int64_t viewId) override;
    bool IncrNumById(model::Context& ctx, int64_t memberId, uint64_t id, int32_t amount) override;
};

}  // namespace logic::mall
