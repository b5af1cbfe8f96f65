// The promotion rules: what one promotion code gives on a member's checkout preview. A rule
// object holds the code, its condition and the member's promotion record as it stood when the
// object was built; one method per benefit type fills a PromoDetail. The rules change only the
// preview they are given (a line's price and total_payment, an order's post_fee) and write
// nothing to the database or the cache.
//
//   auto rule = promoservice::NewPromoFormPromoCode(ctx, "SUMMER", memberId, serial);
//   dao::OrderComponent preview = rule.DiscountOrderInfo(ctx, cached);   // codes applied before
//   dao::PromoDetail detail;
//   rule.NoFixedDiscount(ctx, preview, *dao::Person::Parse(rule.Code.BenefitEvent), detail);
//
// Money: the preview's doubles enter decimal arithmetic as their shortest text; "rounded" is 2
// places half away from zero and a quotient is carried to money::kDivPlaces. Amounts typed into
// a code are cents (divided by 100 where they meet order amounts) except max_benefit_amount,
// which is in currency units. Only lines and orders of the code's shop take part.
//
// A line's category is its goods' category, or that category's parent when it has one (never
// further up). A goods or category row that no longer exists fails like a failed read of it
// (NO_DATA). The goods-list, candidate, goods, category and SKU rows a call needs are read once
// per call, with IN lists.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dao/benefit_code.h"
#include "app/dao/checkout.h"
#include "app/dao/promo.h"
#include "app/model/context.h"
#include "app/model/entity/mall_benefit_code.h"
#include "app/model/entity/mall_benefit_condition.h"
#include "app/model/entity/mall_order_items.h"

namespace promoservice {

// The plain error of a gift line whose SKU does not exist.
inline constexpr const char* kNoGiftSku = "未查询到设定赠送的sku信息！";

// A gift line the code does not offer (a SKU of another shop, or one no candidate offers), with
// the title of its goods as the shopper sees it.
class GiftNotOffered : public std::runtime_error {
public:
    explicit GiftNotOffered(std::string goodName)
        : std::runtime_error("gift not offered: " + goodName), goodName_(std::move(goodName)) {}
    const std::string& GoodName() const { return goodName_; }

private:
    std::string goodName_;
};

class Promo {
public:
    std::string Code;                        // the code text
    entity::MallBenefitCode CodeRow;         // the first row with that text
    entity::MallBenefitCondition Condition;  // its condition
    dao::Promo Cache;                        // the member's record for the serial (maybe empty)

    // Type 1, percentage off the unit price of every scoped pairing of a line with a goods-list
    // row (a line named by two rows pairs twice).
    void NoFixedDiscount(model::Context& ctx, dao::OrderComponent& preview, const dao::Person& threshold,
                         dao::PromoDetail& out) const;
    // Type 2, benefit_amount off: once per order with order_use_limit 1, else per unit of each
    // scoped pairing whose price covers it.
    void FixedAmountDiscount(model::Context& ctx, dao::OrderComponent& preview, const dao::Person& threshold,
                             dao::PromoDetail& out) const;
    // Type 3, buy X get Y (effect scopes 1 and 2): the candidates' goods pages in gift_goods and
    // the shopper's gift lines priced in gift_items_summary. A gift line is accepted only for a
    // SKU of the code's shop among the candidates (by benefit_scope_type: goods, category or SKU),
    // one line per candidate; its goods, shop, title (the view's where its copy has one) and image
    // come from the catalogue. A refused line is GiftNotOffered; a missing SKU the plain error
    // kNoGiftSku.
    void FullDelivery(model::Context& ctx, dao::OrderComponent& preview, const dao::Person& threshold,
                      const std::vector<entity::MallOrderItems>& gifts, int64_t viewId,
                      dao::PromoDetail& out) const;
    // Type 4, the shop order's shipping fee, capped by prerequisite_shipping_price_range (cents)
    // when it is at least 1; SHIPPING_ADDRESS_MATCHING_ERROR (4057) for a country outside an
    // "entitled" list.
    void FreeShipping(const dao::OrderComponent& preview, const dao::Person& threshold,
                      dao::PromoDetail& out) const;

    // The preview with the cached codes applied again: shipping discounts off the fees
    // (BENEFIT_FREE_SHIPPING_CHECK_ERROR, 4024, when one exceeds the current fee) and each per-unit
    // entry off the price of the lines of its SKU. Once-per-order amounts and gift lines are not
    // replayed.
    dao::OrderComponent DiscountOrderInfo(model::Context& ctx, const dao::OrderComponent& preview) const;
};

// The rule object of a code text for the member's preview serial. A failed read of the code or
// condition row is its coded error; a member without a record for the serial gets an empty one
// carrying the serial.
Promo NewPromoFormPromoCode(model::Context& ctx, std::string_view code, int64_t memberId,
                            std::string_view previewSerialId);

// The amount of the code's scoped lines of its shop. Every line of the shop first gets
// total_payment = price × num rounded. Scope 0 sums every line of the shop, scopes 1 to 3 the
// lines named by the goods list (each once), any other scope nothing.
double PriceMinThreshold(model::Context& ctx, const entity::MallBenefitCode& code,
                         dao::OrderComponent& preview);
// The number of items of the same lines, truncated to a whole number; changes no line.
int64_t NumMinThreshold(model::Context& ctx, const entity::MallBenefitCode& code,
                        const dao::OrderComponent& preview);

}  // namespace promoservice
