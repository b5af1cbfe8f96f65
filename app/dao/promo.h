// The applied-code records of promotions: the member's promotion record (kept in the checkout
// cache under "preorder_promo" + member id) with one PromoDetail per applied code. Amounts in
// the shop's quote currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/entity/mall_order_items.h"
#include "app/service/admin/goods.h"
#include "utility/record/record.h"

namespace dao {

// A per-unit discount of one SKU; the keys are written capitalised.
struct ItemsLevelSummary {
    int64_t SkuId = 0;
    double Discount = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"SkuId", &ItemsLevelSummary::SkuId},
        rec::Field{"Discount", &ItemsLevelSummary::Discount},
    };
};

// A gift category of a code (not filled by the promotion rules).
struct GiftCategory {
    int64_t CatId = 0;
    std::string CatName;
    std::vector<model::GoodAndSkusInfo> GoodsItem;
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &GiftCategory::CatId},
        rec::Field{"cat_name", &GiftCategory::CatName},
        rec::Field{"goods_item", &GiftCategory::GoodsItem},
    };
};

// What one promotion code gives one shop's order.
struct PromoDetail {
    int64_t ShopId = 0;
    std::string PromoCode;
    int32_t PromoType = 0;         // 1 percentage, 2 fixed amount, 3 gifts, 4 free shipping
    int8_t RuleType = 0;           // the threshold kind
    double PostSummary = 0;        // off the shop order's shipping fee
    double OrderLevelSummary = 0;  // off the shop order once
    std::vector<ItemsLevelSummary> ItemsLevelSummaries;    // per-unit discounts
    std::vector<entity::MallOrderItems> GiftItemsSummary;  // the gift lines
    std::vector<GiftCategory> GiftCategories;
    std::optional<std::vector<service::admin::MallGoodAndSkusInfo>>
        GiftGoods;  // gift candidates; null once chosen
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &PromoDetail::ShopId},
        rec::Field{"promo_code", &PromoDetail::PromoCode},
        rec::Field{"promo_type", &PromoDetail::PromoType},
        rec::Field{"rule_type", &PromoDetail::RuleType},
        rec::Field{"post_summary", &PromoDetail::PostSummary},
        rec::Field{"order_level_summary", &PromoDetail::OrderLevelSummary}.OmitEmpty(),
        rec::Field{"items_level_summary", &PromoDetail::ItemsLevelSummaries}.OmitEmpty(),
        rec::Field{"gift_items_summary", &PromoDetail::GiftItemsSummary}.OmitEmpty(),
        rec::Field{"gift_category", &PromoDetail::GiftCategories}.OmitEmpty(),
        rec::Field{"gift_goods", &PromoDetail::GiftGoods},
    };
};

// The member's promotion record for one preview serial.
struct Promo {
    std::string AdvPayId;
    std::string PreviewSerialId;
    std::vector<PromoDetail> PromoDetails;  // in the order applied
    double MinAmount = 0;                   // on a refusal for an unmet amount threshold
    double Amount = 0;
    int64_t MinNum = 0;  // on a refusal for an unmet item-count threshold
    int64_t Num = 0;
    std::string GoodName;
    std::string Currency;  // of MinAmount and Amount on a refusal, when stated in the shopper's
    static constexpr auto fields = std::tuple{
        rec::Field{"adv_pay_id", &Promo::AdvPayId},
        rec::Field{"preview_serial_id", &Promo::PreviewSerialId},
        rec::Field{"promo_details", &Promo::PromoDetails},
        rec::Field{"min_amount", &Promo::MinAmount},
        rec::Field{"amount", &Promo::Amount},
        rec::Field{"min_num", &Promo::MinNum},
        rec::Field{"num", &Promo::Num},
        rec::Field{"good_name", &Promo::GoodName},
        rec::Field{"currency", &Promo::Currency}.OmitEmpty(),
    };
};

}  // namespace dao
