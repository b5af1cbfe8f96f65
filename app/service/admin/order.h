// IOrder (console): the orders of the caller's shop, their list with its condition builder,
// manual shipping, the push to the sourcing platform and its log, the cargo-insurance log, one
// order item, the console's after-sale application, and the export and import of orders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/dao/order_transfer.h"
#include "app/form/input/order.h"
#include "app/model/context.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_insured.h"
#include "app/model/entity/mall_order_items.h"
#include "app/model/entity/mall_push_order_logs.h"

namespace service::admin {

class IOrder {
public:
    virtual ~IOrder() = default;
    // The order row of that order_id, of any shop; NO_DATA when none; database failures mapped.
    virtual entity::MallOrder GetByOrderId(model::Context& ctx, const std::string& orderId) = 0;
    // One page of the shop's orders with their items and, where the order has a prepay detail,
    // its quote currency and the amount and currency paid; and the number of matching orders.
    // A bad condition fails with its plain text; no row: NO_DATA.
    virtual std::pair<std::vector<dao::Order>, int64_t> Query(model::Context& ctx, int64_t shopId,
                                                              const input::OrderPagingCond* cond) = 0;
    // The push log of the order, newest first; a database failure passes unchanged.
    virtual std::vector<entity::MallPushOrderLogs> OrderPushLog(model::Context& ctx,
                                                                const std::string& orderId) = 0;
    // Pushes the order to the sourcing platform (the storefront's PushOrder): its result and
    // failure unchanged.
    virtual dao::Order OrderPush(model::Context& ctx, const std::string& orderId) = 0;
    // Every insurance log row of the order, newest first, and their count (0 when the count
    // fails); a failed read passes unchanged.
    virtual std::pair<std::vector<entity::MallOrderInsured>, int64_t> OrderInsure(
        model::Context& ctx, const std::string& orderId) = 0;
    // The item of that order, goods and SKU; none when absent; a database failure passes
    // unchanged.
    virtual std::optional<entity::MallOrderItems> GetOrderItemByOrderId(model::Context& ctx,
                                                                        const std::string& orderId,
                                                                        int64_t goodId, int64_t skuId) = 0;
    // The member's order with its items in the payment currency of its prepay detail; NO_DATA
    // without detail or order.
    virtual dao::Order GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                               const std::string& orderId) = 0;
    // Ships an order of the shop waiting for shipment by hand: in one transaction, the order row
    // (when `IsUpdate`) and one waybill of the tracking number. Another shop's or a missing
    // order: NO_DATA; another status: WRONG_ORDER_STATUS, nothing written. Answers the order's
    // status after the call.
    virtual input::ShipModel Ship(model::Context& ctx, int64_t shopId, const input::ShipInput& in) = 0;
    // Opens an after-sale on an order of the shop waiting for shipment, through the order state
    // machine. Another shop's or a missing order: ORDER_DOES_NOT_EXIST; another status (also
    // one reached meanwhile): UNABLE_APPLY_AFTER_SALES.
    virtual void ApplyAfterSale(model::Context& ctx, int64_t shopId, const std::string& orderId) = 0;
    // Writes the shop's orders that the filter selects (buildWhere), one row per order item,
    // into the spreadsheet "<32 hex>.xlsx" of the shop's private export folder (exportfile.h).
    // With local storage the file stays there and the answer is its console address
    // (server.domain + "/admin/order/export/file?name=<name>", fetched once behind the console
    // token); with a bucket it is stored there (uploadOss), the local file removed, and the
    // answer is the bucket's address. No order: NO_DATA. A failed upload leaves the local file
    // to the sweep; a failed removal fails the export.
    virtual std::string ExportOrder(model::Context& ctx, int64_t shopId, const std::string& orderId,
                                    int64_t memberId, const std::string& startTime,
                                    const std::string& endTime, const std::string& status) = 0;
    // Stores one order made elsewhere with its lines in the shop, in one transaction, and answers
    // the new row id. An order id that any shop has: DATA_EXISTS; a status that is not one of the
    // order states: REQUEST_PARAMETER_WRONG; a line image address not starting with "http":
    // ORDER_IMPORT_ITEM_IMG_URL_ERROR. Nothing is written on any failure.
    virtual int64_t ImportOrder(model::Context& ctx, int64_t shopId, dao::ImportOrder record) = 0;
};

IOrder& Order();
void RegisterOrder(std::shared_ptr<IOrder> impl);

}  // namespace service::admin
