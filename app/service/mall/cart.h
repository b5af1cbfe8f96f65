// ICart: the SKUs a storefront member means to buy (`mall_cart`), one row per member and SKU,
// at most ten rows per member.
#pragma once

#include <cstdint>
#include <functional>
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
    // A storefront add of `num` units of the SKU to the member's cart, in one transaction whose
    // first statement locks the member's row (serialising the member's adds, as Add does) and
    // reads with it the member's rows, the SKU with its goods and the SKU's texts in the view
    // `viewHint`. In order: no such SKU, or a failure before or in that read, NO_SKU_INFO (3603);
    // the goods gone NO_GOODS_INFO (3602); a gift NOT_FOR_SALE_ITEMS (3608); a stock below `num`
    // GOODS_OUT_OF_STOCK (3605). Then `viewId()` names the view whose texts a new row stores
    // (its failure is passed on; a view other than the hint has its texts read again): the
    // property names with their value texts and the goods' title in the view, the view's
    // non-empty texts over the base ones (a malformed props_ids: its error; a SKU with
    // properties of which no value is found: NO_DATA). Then as Add with those texts, the SKU's
    // shop and goods.
    virtual void AddSku(model::Context& ctx, int64_t memberId, int64_t skuId, int32_t num, int64_t viewHint,
                        const std::function<int64_t()>& viewId) = 0;
};

ICart& Cart();
void RegisterCart(std::shared_ptr<ICart> impl);

}  // namespace service::mall
