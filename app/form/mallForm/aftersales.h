// Requests and replies of the storefront's after-sales (/mall/order/...), always of the logged-in
// member's own orders.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "app/dao/aftersales.h"
#include "app/domain/orderdomain/aftersale/salesorder.h"
#include "utility/record/record.h"

namespace mallForm {

// Carries a member's after-sales request from start to finish. The apply call names an order and
// answers with its status, the create call turns chosen goods and a reason into an after-sales
// record and answers with that record's id, and the list call returns the records of one order.
// The order id ties the three requests together, and each of them requires it as non-empty text.
struct AfterSalesApplyReq {
    // The path leaves out the "/mall" prefix under which these calls are reached, as do the other
    // routes here.
    static constexpr rec::Route route{"/order/after_sales/apply", "POST", "售后", "申请售后"};
    std::string order_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &AfterSalesApplyReq::order_id, "bail|required|min-length:1", "订单ID"},
    };
};

struct AfterSalesApplyRes {
    std::string order_id;
    // The state of the order, not of an after-sales record, which does not appear until the create
    // call.
    std::string status;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &AfterSalesApplyRes::order_id, "", "订单ID"},
        rec::Field{"status", &AfterSalesApplyRes::status, "", "订单状态"},
    };
};

struct SalesOrderCreateReq {
    static constexpr rec::Route route{"/order/sales_order/create", "POST", "售后", "创建售后单"};
    std::string order_id;
    // Has no rule in the table, so an empty list gets past the declared checks, while a reason
    // must have 1 to 1024 characters.
    std::vector<aftersale::SkuInfo> sku_info;
    std::string reason;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &SalesOrderCreateReq::order_id, "bail|required|min-length:1", "订单ID"},
        rec::Field{"sku_info", &SalesOrderCreateReq::sku_info, "", "退款的商品"},
        rec::Field{"reason", &SalesOrderCreateReq::reason, "bail|required|min-length:1|max-length:1024", "退款原因"},
    };
};

struct SalesOrderCreateRes {
    std::string after_sale_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"after_sale_id", &SalesOrderCreateRes::after_sale_id, "", "售后单ID"},
    };
};

struct SalesOrderListReq {
    static constexpr rec::Route route{"/order/sales_order/list", "POST", "售后", "售后单列表"};
    std::string order_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &SalesOrderListReq::order_id, "bail|required|min-length:1", "订单ID"},
    };
};

struct SalesOrderListRes {
    std::vector<dao::AfterSales> data;
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &SalesOrderListRes::data, "", "售后单及其商品"},
    };
};

}  // namespace mallForm
