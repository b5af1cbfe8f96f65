// The checkout request: what the storefront's preview and order placement hand to checkout.
// The storefront builds it from its request body and adds the member and view from the request
// context (never from the body).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace orderdomain {

// One line to buy.
struct ShoppingList {
    std::string SkuId;  // decimal SKU id
    int32_t Num = 0;
    std::string SkuProp;     // the property text shown on the order line
    std::string ActivityId;  // carried, not read
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &ShoppingList::SkuId, "bail|required|min-length:1"},
        rec::Field{"num", &ShoppingList::Num, "bail|required|min:1"},
        rec::Field{"sku_prop", &ShoppingList::SkuProp, "bail|required|min-length:1|max-length:512"},
        rec::Field{"activity_id", &ShoppingList::ActivityId, "max-length:64"},
    };
};

// The shopper's shipping choice for one shop.
struct Express {
    std::string ShopId;   // decimal shop id
    std::string CarryId;  // decimal id of a carry mode of the shop's freight template
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &Express::ShopId},
        rec::Field{"carry_id", &Express::CarryId},
    };
};

struct OrderRequest {
    std::string PreviewSerialId;  // the client's serial of this checkout
    std::string FromId;           // order source
    std::string FxId;             // distributor id, decimal
    std::string MemberNote;
    std::vector<orderdomain::ShoppingList> ShoppingList;
    std::string AddressId;  // shipping address id, decimal
    int32_t IdType = 0;
    std::string IdName;
    std::string IdNumber;
    std::string BillingAddressId;  // decimal
    bool CombinePay = false;       // carried, not read
    std::vector<orderdomain::Express> Express;
    int64_t MemberId = 0;  // the logged-in member
    int64_t ViewId = 0;    // the storefront view of the request
    bool HasInsurance = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_serial_id", &OrderRequest::PreviewSerialId, "bail|required|min-length:1"},
        rec::Field{"from_id", &OrderRequest::FromId},
        rec::Field{"fx_id", &OrderRequest::FxId},
        rec::Field{"member_note", &OrderRequest::MemberNote},
        rec::Field{"shopping_list", &OrderRequest::ShoppingList},
        rec::Field{"address_id", &OrderRequest::AddressId},
        rec::Field{"id_type", &OrderRequest::IdType},
        rec::Field{"id_name", &OrderRequest::IdName},
        rec::Field{"id_number", &OrderRequest::IdNumber},
        rec::Field{"billing_address_id", &OrderRequest::BillingAddressId},
        rec::Field{"combine_pay", &OrderRequest::CombinePay},
        rec::Field{"express", &OrderRequest::Express},
        rec::Field{"member_id", &OrderRequest::MemberId},
        rec::Field{"view_id", &OrderRequest::ViewId},
        rec::Field{"has_insurance", &OrderRequest::HasInsurance},
    };
};

}  // namespace orderdomain
