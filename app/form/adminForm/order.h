// Requests and replies of the console's orders (/admin/order/...). Every call acts on the
// orders of the caller's shop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/dao/order_transfer.h"
#include "app/form/common.h"
#include "app/form/input/order.h"
#include "app/model/entity/mall_order_insured.h"
#include "app/model/entity/mall_order_items.h"
#include "app/model/entity/mall_order_waybill_express.h"
#include "app/model/entity/mall_push_order_logs.h"
#include "utility/record/record.h"

namespace adminForm {

struct OrderListReq {
    static constexpr rec::Route route{"/order/list", "POST", "order", "订单列表"};
    // Each entry is one search condition. The list has no rule, so leaving it out gives an empty
    // vector, which means no conditions were sent.
    std::vector<input::WithCond> Conditions;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"conditions", &OrderListReq::Conditions, "", "查询条件"},
        rec::Embed{&OrderListReq::Page},
    };
};

struct OrderListRes {
    // The total is a field of its own here; this reply does not embed form::PageRes as the menu
    // and notice lists do, so page and limit are not echoed.
    int64_t TotalCount = 0;
    std::vector<dao::Order> List;
    static constexpr auto fields = std::tuple{
        rec::Field{"total_count", &OrderListRes::TotalCount, "", "总数"},
        rec::Field{"list", &OrderListRes::List, "", "订单列表"},
    };
};

struct OrderShipReq {
    static constexpr rec::Route route{"/order/ship", "POST", "order", "订单发货"};
    std::string OrderId;
    std::string LogisticsName;
    std::string ShipmentId;
    // Decides whether the order moves, despite its name. With true, an order in ORDER_WAIT_SHIP
    // becomes ORDER_WAIT_RECEIPT and the carrier, tracking number and shipping time are recorded
    // on it. With false, also the value when the key is missing, only the waybill is registered
    // and the order stays in ORDER_WAIT_SHIP. Changing this default would make callers that omit
    // the key ship their orders.
    bool IsUpdate = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderShipReq::OrderId, "required#订单ID不能为空", "订单ID"},
        rec::Field{"logistics_name", &OrderShipReq::LogisticsName, "required#物流名称不能为空", "物流名称"},
        rec::Field{"shipment_id", &OrderShipReq::ShipmentId, "required#物流单号不能为空", "物流单号"},
        rec::Field{"is_update", &OrderShipReq::IsUpdate, "",
                   "true: 发货——订单由 ORDER_WAIT_SHIP 改为 ORDER_WAIT_RECEIPT，记下物流名称、物流单号与发货时间；"
                   "false 或缺省: 只登记这条运单，订单状态不变（回复的 status 仍为 ORDER_WAIT_SHIP）"},
    };
};

// Reads the log of past pushes, while /order/push, one path level up, performs a push.
struct OrderPushLogReq {
    static constexpr rec::Route route{"/order/push/log", "POST", "order", "订单推送日志"};
    std::string OrderId;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderPushLogReq::OrderId, "required#订单ID不能为空", "订单ID"},
    };
};

struct OrderPushLogRes {
    std::vector<entity::MallPushOrderLogs> List;
    static constexpr auto fields = std::tuple{rec::Field{"list", &OrderPushLogRes::List, "", "推送日志"}};
};

struct OrderPushReq {
    static constexpr rec::Route route{"/order/push", "POST", "order", "推送订单"};
    std::string OrderId;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderPushReq::OrderId, "required#订单ID不能为空", "订单ID"},
    };
};

// Answers with the whole order under "data", not with a log entry; the log has its own request.
struct OrderPushRes {
    dao::Order Data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &OrderPushRes::Data, "", "推送的订单"}};
};

struct OrderInsureReq {
    static constexpr rec::Route route{"/order/insure", "POST", "order", "订单保险日志"};
    std::string OrderId;
    // Needed although the rows are not cut by it: the values are checked on the way in and
    // returned in the reply.
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderInsureReq::OrderId, "required#订单ID不能为空", "订单ID"},
        rec::Embed{&OrderInsureReq::Page},
    };
};

// Every insurance row of the order; page and limit are answered as requested, not applied.
struct OrderInsureRes {
    std::vector<entity::MallOrderInsured> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &OrderInsureRes::List, "", "保险日志"},
        rec::Embed{&OrderInsureRes::Page},
    };
};

// None of the three keys has a rule, so a body without them arrives as an empty order id with good
// and sku 0.
struct OrderItemsReq {
    static constexpr rec::Route route{"/order/items", "POST", "order", "订单商品"};
    std::string OrderId;
    int64_t GoodId = 0;
    int64_t SkuId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderItemsReq::OrderId, "", "订单ID"},
        rec::Field{"good_id", &OrderItemsReq::GoodId, "", "商品ID"},
        rec::Field{"sku_id", &OrderItemsReq::SkuId, "", "SKU ID"},
    };
};

struct OrderItemsRes {
    // One item, not a vector, although both the member and the key are called list: clients get an
    // object here where the other list replies hold an array.
    entity::MallOrderItems List;
    static constexpr auto fields = std::tuple{rec::Field{"list", &OrderItemsRes::List, "", "订单商品"}};
};

struct OrderWaybillListReq {
    static constexpr rec::Route route{"/order/waybill/list", "POST", "order", "订单运单列表"};
    // Not required here, unlike in the ship, push and insurance requests, so an empty order id can
    // reach the lookup.
    std::string OrderId;
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &OrderWaybillListReq::OrderId, "", "订单ID"}};
};

struct OrderWaybillListRes {
    std::vector<entity::MallOrderWaybillExpress> List;
    static constexpr auto fields = std::tuple{rec::Field{"list", &OrderWaybillListRes::List, "", "运单列表"}};
};

struct OrderAfterSalesApplyReq {
    static constexpr rec::Route route{"/order/after_sales/apply", "POST", "order", "申请售后"};
    std::string OrderId;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderAfterSalesApplyReq::OrderId, "required#订单ID不能为空", "订单ID"},
    };
};

// Returns the order's status with its id, so the console can update the row without loading the
// order again.
struct OrderAfterSalesApplyRes {
    std::string OrderId;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &OrderAfterSalesApplyRes::OrderId, "", "订单ID"},
        rec::Field{"status", &OrderAfterSalesApplyRes::Status, "", "订单状态"},
    };
};

struct OrderExportReq {
    static constexpr rec::Route route{"/order/export", "POST", "order", "导出订单"};
    // The filter's keys and rules belong to dao::ExportOrder, so a field added there for the query
    // also becomes a key of this request.
    dao::ExportOrder Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&OrderExportReq::Filter}};
};

struct OrderExportRes {
    // With OmitEmpty the key is left out when there is no address, so clients have to test for the
    // key and not for empty text. With local storage the address leads to the export file request
    // below.
    std::string OssUrl;
    static constexpr auto fields =
        std::tuple{rec::Field{"oss_url", &OrderExportRes::OssUrl, "", "导出文件地址"}.OmitEmpty()};
};

// A finished export of the caller's shop, handed out once (the address an export answers with
// local storage).
struct OrderExportFileReq {
    static constexpr rec::Route route{"/order/export/file", "GET", "order", "下载导出的订单表"};
    // The file name from that address: 32 hexadecimal digits and ".xlsx", 37 characters in all.
    // The first download deletes the file, so a repeated request for the same name finds nothing,
    // and an export not fetched within 15 minutes is deleted too; in both cases a new export is
    // needed.
    std::string Name;
    static constexpr auto fields = std::tuple{rec::Field{
        "name", &OrderExportFileReq::Name, "required#文件名不能为空",
        "导出回复地址中的文件名（32位十六进制.xlsx）；文件只给本店铺的控制台用户，取一次即删除，15分钟后未取也删除"}};
};

struct OrderImportReq {
    static constexpr rec::Route route{"/order/import", "POST", "order", "导入订单"};
    // As with the export filter, the accepted keys are those of the dao struct, placed flat in the
    // body.
    dao::ImportOrder Order;
    static constexpr auto fields = std::tuple{rec::Embed{&OrderImportReq::Order}};
};

// The new order row's id.
struct OrderImportRes {
    // A number identifying the row, whereas order_id in the ship, push and after-sales requests is
    // text. The shared key name does not make the two interchangeable.
    int64_t OrderId = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &OrderImportRes::OrderId, "", "订单行ID"}};
};

}  // namespace adminForm
