// sCart: a storefront member's cart rows.
#pragma once

#include "app/service/mall/cart.h"

namespace logic::mall {

// Keeps a member's cart as rows per SKU. Add and AddSku lock the member's row first, then raise
// the SKU's row or insert one; the other methods work without that lock.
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
    // `viewId` is called only after the SKU passed its checks; a view other than `viewHint` makes
    // the SKU's texts be read again.
    void AddSku(model::Context& ctx, int64_t memberId, int64_t skuId, int32_t num, int64_t viewHint,
                const std::function<int64_t()>& viewId) override;
};

}  // namespace logic::mall
