// Requests and replies of the console's after-sales (/admin/after_sales/...). Every call acts on
// the after-sales of the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/aftersales.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the bodies of three calls: listing after-sales, opening or closing one, and refunding
// one. Each request names its path, method and group in route, and every struct ties its members
// to wire keys and rules through fields. A member therefore reaches the wire only by its entry
// there, and renaming a key changes what clients see.
struct AfterSalesListReq {
    static constexpr rec::Route route{"/after_sales/list", "POST", "after_sales", "售后单列表"};
    std::string OrderId;
    int64_t PageNo = 0;
    int64_t Limit = 0;
    // Paging has no defaults: PageNo and Limit start at 0, which lies outside both min:1 and
    // between:1,100, so a caller has to send them.
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &AfterSalesListReq::OrderId, "", "订单ID"},
        rec::Field{"page_no", &AfterSalesListReq::PageNo, "bail|required|min:1", "页码"},
        rec::Field{"limit", &AfterSalesListReq::Limit, "bail|required|between:1,100", "每页数量"},
    };
};

struct AfterSalesListRes {
    int64_t Total = 0;
    std::vector<dao::AfterSales> List;
    static constexpr auto fields = std::tuple{
        rec::Field{"total", &AfterSalesListRes::Total, "", "总数"},
        rec::Field{"list", &AfterSalesListRes::List, "", "售后单列表"},
    };
};

struct AfterSalesSwitchReq {
    static constexpr rec::Route route{"/after_sales/switch", "POST", "after_sales", "开启或关闭售后单"};
    std::string AfterSaleId;
    std::string Type;
    // Type takes exactly "open" or "close"; a further action needs a change to this list as well
    // as to the handler.
    static constexpr auto fields = std::tuple{
        rec::Field{"after_sale_id", &AfterSalesSwitchReq::AfterSaleId, "bail|required|min-length:1",
                   "售后单ID"},
        rec::Field{"type", &AfterSalesSwitchReq::Type, "bail|required|in:open,close",
                   "open 开启, close 关闭"},
    };
};

struct AfterSalesSwitchRes {
    std::string AfterSaleId;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"after_sale_id", &AfterSalesSwitchRes::AfterSaleId, "", "售后单ID"},
        rec::Field{"Status", &AfterSalesSwitchRes::Status, "", "售后单状态"},
    };
};

struct AfterSalesRefundReq {
    static constexpr rec::Route route{"/after_sales/refund", "POST", "after_sales", "售后单退款"};
    std::string AfterSaleId;
    static constexpr auto fields = std::tuple{
        rec::Field{"after_sale_id", &AfterSalesRefundReq::AfterSaleId, "bail|required|min-length:1",
                   "售后单ID"},
    };
};

// Answers with the order's id and status, not those of the after-sale that the request named.
struct AfterSalesRefundRes {
    std::string OrderId;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &AfterSalesRefundRes::OrderId, "", "订单ID"},
        rec::Field{"status", &AfterSalesRefundRes::Status, "", "订单状态"},
    };
};

}  // namespace adminForm
