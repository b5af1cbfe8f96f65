// The storefront's after-sales of the logged-in member's own orders: putting a paid, not yet
// shipped order into the after-sale state, filing sales orders (after-sale records naming order
// lines to refund) and listing them. Another member's order reads as a missing one.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/aftersales.h"
#include "app/model/context.h"
#include "utility/record/record.h"

namespace aftersale {

// One order line asked back.
struct SkuInfo {
    std::string SkuId;  // decimal SKU id of the order line
    int32_t Num = 0;    // quantity asked back
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &SkuInfo::SkuId, "", "skuId"},
        rec::Field{"num", &SkuInfo::Num, "", "数量"},
    };
};

// Moves the shop's order, read in `status`, ORDER_WAIT_SHIP -> ORDER_AFTER_SALE through the
// order state machine (conditional on ORDER_WAIT_SHIP; the order-flow message leaves after the
// commit). UNABLE_APPLY_AFTER_SALES when it is not, or no longer, in ORDER_WAIT_SHIP (nothing
// written, nothing published).
void EnterAfterSale(model::Context& ctx, const std::string& orderId, const std::string& status,
                    int64_t shopId);

// Moves the member's order ORDER_WAIT_SHIP -> ORDER_AFTER_SALE through the order state machine
// (conditional on ORDER_WAIT_SHIP; the order-flow message leaves after the commit).
// ORDER_DOES_NOT_EXIST when the member's order cannot be read; UNABLE_APPLY_AFTER_SALES when it
// is not, or no longer, in ORDER_WAIT_SHIP (nothing written, nothing published).
void Apply(model::Context& ctx, int64_t memberId, const std::string& orderId);

// Files an after-sale record ("processing") of the lines asked back of the member's order and
// answers its after_sale_id. The amounts are in the order's transaction currency: each line
// carries its order line's total_payment; refund_amt adds those of this record to those of every
// earlier record of the order, and is the order's payment when the lines asked back over all
// records are all the order's lines. A SKU may stand on several lines: its entries (one or
// several) are added up and laid on its lines row by row, each line reached giving one record
// line with its own quantity and amount. The record and its lines are written in one transaction,
// the order row locked first, so the creates of one order run one after another.
// MISSING_REQUEST_PARAMETER (no lines), ORDER_DOES_NOT_EXIST, WRONG_ORDER (an order without
// lines), NOT_APPLIED_AFTER_SALES (order not in ORDER_AFTER_SALE), UNABLE_GEN_AFTER_SALE_ID,
// REQUEST_PARAMETER_WRONG (a SKU id not an integer or not on a line of the order, or a quantity
// below 1), REFUND_AMOUNT_EXCEEDS (the units asked lie on lines whose amount was asked back),
// NOT_SUPPORTED_PARTIAL_REFUND (pay way 2 and not whole lines),
// ITEMS_NUM_REFUND_EXCEEDS (more than the SKU's quantity over all its lines and all records).
std::string CreateSalesOrder(model::Context& ctx, int64_t memberId, const std::string& orderId,
                             const std::vector<SkuInfo>& skuInfo, const std::string& reason);

// The after-sale records of the member's order in the shop, oldest first, with their lines.
// ORDER_DOES_NOT_EXIST when the member's order cannot be read; NO_DATA when the shop holds no
// record of it.
std::vector<dao::AfterSales> ListSalesOrders(model::Context& ctx, int64_t memberId, int64_t shopId,
                                             const std::string& orderId);

}  // namespace aftersale
