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
// answers its after_sale_id. The units asked of a SKU are laid on its lines not asked back yet,
// row by row; a line reached goes back whole: the record line carries all the line's units and
// its total_payment (in the order's transaction currency), whatever part of it was asked.
// refund_amt is the amount of its lines, at most what the payment leaves after the order's
// other records not closed, and all that it leaves (freight, tax and insurance with it) once
// those records and this one reach every line (ledger.h). The record and its lines are written
// in one transaction, the order row locked first, so the creates of one order run one after
// another. MISSING_REQUEST_PARAMETER (no lines), ORDER_DOES_NOT_EXIST, WRONG_ORDER (an order
// without lines), NOT_APPLIED_AFTER_SALES (order not in ORDER_AFTER_SALE),
// UNABLE_GEN_AFTER_SALE_ID, REQUEST_PARAMETER_WRONG (a SKU id not an integer or not on a line of
// the order, or a quantity below 1), REFUND_AMOUNT_EXCEEDS (the units asked lie on lines already
// asked back), NOT_SUPPORTED_PARTIAL_REFUND (pay way 2 and not whole lines),
// ITEMS_NUM_REFUND_EXCEEDS (more than the SKU's quantity over all its lines and all records);
// the last three name the SKU (and line) and what was asked before.
std::string CreateSalesOrder(model::Context& ctx, int64_t memberId, const std::string& orderId,
                             const std::vector<SkuInfo>& skuInfo, const std::string& reason);

// The console's open ("processing") or close ("closed") of the shop's after-sale; answers the
// status. In one transaction, the order row locked first: a finished record, or none of the
// shop's, changes nothing. Open: only while the order is ORDER_WAIT_SHIP (moved back to
// ORDER_AFTER_SALE), ORDER_AFTER_SALE or ORDER_REFUNDING, else UNABLE_APPLY_AFTER_SALES. Close:
// refused with WRONG_ORDER_STATUS while its own refund is asked of the gateway; an order in
// ORDER_AFTER_SALE with no other record open goes back to ORDER_WAIT_SHIP.
std::string SwitchSalesOrder(model::Context& ctx, int64_t shopId, const std::string& afterSaleId, bool open);

// The after-sale records of the member's order in the shop, oldest first, with their lines.
// ORDER_DOES_NOT_EXIST when the member's order cannot be read; NO_DATA when the shop holds no
// record of it.
std::vector<dao::AfterSales> ListSalesOrders(model::Context& ctx, int64_t memberId, int64_t shopId,
                                             const std::string& orderId);

}  // namespace aftersale
