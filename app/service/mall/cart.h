// ICart: the SKUs a storefront member means to buy (`mall_cart`), one row per member and SKU,
// at most ten rows per member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_cart.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_skus.h"
#include "app/service/admin/skus.h"

namespace input {

// A cart row with its SKU and goods rows, each absent when that row is gone.
struct Cart {
    entity::MallCart Row;
    std::optional<entity::MallSkus> Sku;
    std::optional<entity::MallGoods> Goods;
};

// A SKU as a member's cart add reads it: the SKU row, its goods' gift flag and title
// (GoodsFound false: the goods row is gone) and the id of the member's row of the SKU (none:
// the member has no row of it).
struct CartSku {
    entity::MallSkus Sku;
    bool GoodsFound = false;
    int32_t GoodsIsGift = 0;
    std::string GoodsTitle;
    std::optional<uint64_t> CartId;
};

}  // namespace input

namespace service::mall {

// The most rows a member's cart holds.
inline constexpr int64_t kCartRowsMax = 10;

class ICart {
public:
    virtual ~ICart() = default;
    // Puts row.num units of row.sku_id into row.member_id's cart, serialised per member: the
    // member's row of the SKU gains them; else, with kCartRowsMax rows, the plain error
    // "SHOPPING_CART_IS_FULL"; else the row is inserted under a fresh random id and the current
    // time (row.id and row.create_time are not read). DATA_EXISTS (2202) when three drawn ids
    // are all taken; other database errors mapped.
    virtual void Add(model::Context& ctx, const entity::MallCart& row) = 0;
    // The member's rows in id order; none: NO_DATA (2201).
    virtual std::vector<entity::MallCart> GetByMemberId(model::Context& ctx, int64_t memberId) = 0;
    // The member's rows in id order, each with its SKU and goods; none: NO_DATA (2201).
    virtual std::vector<input::Cart> GetFullInfoByMemberId(model::Context& ctx, int64_t memberId) = 0;
    virtual void DeleteByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId) = 0;
    virtual void DeleteByMemberId(model::Context& ctx, int64_t memberId) = 0;
    virtual int64_t GetTotalByMemberId(model::Context& ctx, int64_t memberId) = 0;
    // Sets the quantity of the member's row of the SKU; no such row changes nothing.
    virtual void UpdateNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId,
                                             int32_t num) = 0;
    // Adds `amount` to the quantity of the member's row of the SKU in one statement; false
    // when the member has no row of the SKU.
    virtual bool IncrNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId,
                                           int32_t amount) = 0;
    // The SKU with its goods and the member's row of it, in one statement; none when there is
    // no such SKU. Failures mapped.
    virtual std::optional<input::CartSku> GetSkuForAdd(model::Context& ctx, int64_t memberId,
                                                       int64_t skuId) = 0;
    // The texts a cart row of the SKU stores, in one statement: the property names with their
    // value texts and the goods' title in the view, the view's non-empty texts over the base
    // ones, goodsTitle when the view has none. A SKU with properties of which no value is
    // found: NO_DATA; a malformed props_ids: its error.
    virtual service::admin::SkuViewDetail ViewTexts(model::Context& ctx, const entity::MallSkus& sku,
                                                    const std::string& goodsTitle, int64_t viewId) = 0;
    // Adds `amount` to the quantity of the member's row `id` in one statement; false when the
    // member has no such row.
    virtual bool IncrNumById(model::Context& ctx, int64_t memberId, uint64_t id, int32_t amount) = 0;
};

ICart& Cart();
void RegisterCart(std::shared_ptr<ICart> impl);

}  // namespace service::mall
