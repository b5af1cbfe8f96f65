// The records checkout passes between the storefront, the preview, the promotion, tax and
// insurance steps, the prepay credential and the checkout cache. All of them travel as JSON.
// Amounts are doubles holding decimal amounts of at most two places (computed in decimal and
// converted back); until the payment-currency conversion they are in the shop's quote currency.
// Maps keyed by shop, order or SKU id hold the id in decimal (JSON object keys are texts).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_shops.h"
#include "app/model/entity/mall_billing_address.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_items.h"
#include "app/model/entity/mall_shops.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace dao {

// One shipping option of a shop: a carry mode of its freight template and its fee for the shop's
// order.
struct Express {
    std::string CarryId;
    std::string Name;
    double Postage = 0;
    std::string Remark;
    static constexpr auto fields = std::tuple{
        rec::Field{"carry_id", &Express::CarryId},
        rec::Field{"name", &Express::Name},
        rec::Field{"postage", &Express::Postage},
        rec::Field{"remark", &Express::Remark},
    };
};

// The rate from a shop's quote currency to the payment currency.
struct CurrencyConversion {
    std::string BaseCurrency;     // the shop's quote currency
    ExchangeRate TargetCurrency;  // the payment currency and its units per unit of the base
    static constexpr auto fields = std::tuple{
        rec::Field{"base_currency", &CurrencyConversion::BaseCurrency},
        rec::Field{"target_currency", &CurrencyConversion::TargetCurrency},
    };
};

// The discounts of a preview, by order id.
struct Discount {
    std::map<std::string, double> PostageDiscount;  // off the order's shipping fee
    std::map<std::string, double> OrderDiscount;    // off the whole order
    // order id -> SKU id -> off each unit of that SKU in that order
    std::map<std::string, std::map<std::string, double>> ItemsDiscount;
    static constexpr auto fields = std::tuple{
        rec::Field{"PostageDiscount", &Discount::PostageDiscount},
        rec::Field{"OrderDiscount", &Discount::OrderDiscount},
        rec::Field{"ItemsDiscount", &Discount::ItemsDiscount},
    };
};

// The working set of a preview, also the member's cached preview.
struct OrderComponent {
    std::string PreviewSerialId;
    std::string PreviewId;  // "preview_" + member id
    int64_t MemberId = 0;
    double TotalCount = 0;
    double Payment = 0;
    double PostFee = 0;                              // not written by checkout
    std::string TransCurrency;                       // filled after caching: the cached copy has it empty
    std::vector<entity::MallOrder> SubOrders;        // one per shop
    std::vector<entity::MallOrderItems> OrderItems;  // all lines of all orders
    std::map<std::string, std::vector<Express>> Expresses;  // shop id -> options, cheapest first
    std::vector<std::string> PromoCodes;
    dao::Discount Discount;
    std::string Country;  // of the shipping address
    std::string IdName;
    std::string IdNumber;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_serial_id", &OrderComponent::PreviewSerialId},
        rec::Field{"preview_id", &OrderComponent::PreviewId},
        rec::Field{"member_id", &OrderComponent::MemberId},
        rec::Field{"total_count", &OrderComponent::TotalCount},
        rec::Field{"payment", &OrderComponent::Payment},
        rec::Field{"post_fee", &OrderComponent::PostFee},
        rec::Field{"trans_currency", &OrderComponent::TransCurrency},
        rec::Field{"sub_orders", &OrderComponent::SubOrders},
        rec::Field{"order_items", &OrderComponent::OrderItems},
        rec::Field{"expresses", &OrderComponent::Expresses},
        rec::Field{"promo_codes", &OrderComponent::PromoCodes},
        rec::Field{"discount", &OrderComponent::Discount},
        rec::Field{"country", &OrderComponent::Country},
        rec::Field{"id_name", &OrderComponent::IdName},
        rec::Field{"id_number", &OrderComponent::IdNumber},
    };
};

// One shop's part of a preview: the order row's columns at the top level, its lines, the chosen
// shipping option (null when none) and the shop row without its secrets (see CheckoutShop).
struct ShopAndOrderCont {
    entity::MallOrder Order;
    std::vector<entity::MallOrderItems> OrderItem;
    std::optional<dao::Express> Express;
    entity::MallShops Shop;
    static constexpr auto fields = std::tuple{
        rec::Embed<ShopAndOrderCont, entity::MallOrder>{&ShopAndOrderCont::Order},
        rec::Field{"order_item", &ShopAndOrderCont::OrderItem},
        rec::Field{"express", &ShopAndOrderCont::Express},
        rec::Field{"shop", &ShopAndOrderCont::Shop},
    };
};

// The shop row as a preview shows it: the mail, payment and currency settings, the
// store-service credentials, the funds and the administrators' addresses emptied.
entity::MallShops CheckoutShop(entity::MallShops shop);

// A coded error as a record: {"code", "message"}.
struct CodedError {
    int64_t Code = 0;
    std::string Message;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &CodedError::Code},
        rec::Field{"message", &CodedError::Message},
    };
};

// A priced preview and, once orders are placed, the prepay credential.
struct PreorderResult {
    std::string PreviewId;  // "preview_" + member id
    std::string PrepayId;   // once orders are placed
    double TotalCount = 0;
    double Payment = 0;                                            // the amount to pay
    std::map<std::string, ShopAndOrderCont> Orders;                // shop id -> its order
    std::map<std::string, std::vector<Express>> Expresses;         // shop id -> every option
    std::map<std::string, dao::CurrencyConversion> ExchangeRates;  // shop id -> rate to the payment currency
    std::string TransCurrency;                                     // payment currency
    int64_t MemberId = 0;
    utility::DateTime CreateTime;  // when the preview was priced
    std::vector<CodedError> Errs;  // problems found while pricing
    std::vector<std::string> PromoCodes;
    std::optional<entity::MallBillingAddress> BillingAddress;
    bool HasIdentityCheck = false;  // the destination asks for identity details
    dao::Discount Discount;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_id", &PreorderResult::PreviewId}.OmitEmpty(),
        rec::Field{"prepay_id", &PreorderResult::PrepayId}.OmitEmpty(),
        rec::Field{"total_count", &PreorderResult::TotalCount},
        rec::Field{"payment", &PreorderResult::Payment},
        rec::Field{"orders", &PreorderResult::Orders},
        rec::Field{"expresses", &PreorderResult::Expresses}.OmitEmpty(),
        rec::Field{"exchange_rates", &PreorderResult::ExchangeRates}.OmitEmpty(),
        rec::Field{"trans_currency", &PreorderResult::TransCurrency}.OmitEmpty(),
        rec::Field{"member_id", &PreorderResult::MemberId},
        rec::Field{"create_time", &PreorderResult::CreateTime},
        rec::Field{"errs", &PreorderResult::Errs},
        rec::Field{"promo_codes", &PreorderResult::PromoCodes},
        rec::Field{"billing_address", &PreorderResult::BillingAddress},
        rec::Field{"has_identity_check", &PreorderResult::HasIdentityCheck},
        rec::Field{"discount", &PreorderResult::Discount},
    };

    // The view of this result in the payment currency: each shop's amounts at its rate of
    // "exchange_rates", the discounts of "discount" converted with them; the maps, the rates
    // and every other member unchanged. A shop without a rate is CURRENCY_SETTER_WRONG (3501).
    PreorderResult CurrencyConversion() const;
};

}  // namespace dao
