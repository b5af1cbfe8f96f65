// The console order list's conditions and paging, and the outcome of a manual shipment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace input {

// One list condition: field, operator ("eq", "gt", "lt", "gte", "lte", "like", "llike",
// "rlike", "in") and value, combined with the others by AND.
struct WithCond {
    std::string Field;
    std::string Operator;
    std::string Value;
    static constexpr auto fields = std::tuple{
        rec::Field{"field", &WithCond::Field, "max-length:20#条件字段不能超过20个字符", "条件字段"},
        rec::Field{"operator", &WithCond::Operator, "max-length:5#条件符不能超过5个字符", "条件符"},
        rec::Field{"value", &WithCond::Value, "max-length:100#条件值不能超过100个字符", "条件值"},
    };
};

// The conditions, the order (one of Asc and Desc) and the page of an order list.
struct OrderPagingCond {
    std::vector<WithCond> Conds;
    std::string Desc;
    std::string Asc;
    int64_t PageNo = 0;
    int64_t Rows = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"with_cond", &OrderPagingCond::Conds, "", "查询条件"},
        rec::Field{"desc", &OrderPagingCond::Desc, "in:create_time,order_id,payment#降序字段不支持",
                   "降序字段"},
        rec::Field{"asc", &OrderPagingCond::Asc, "in:create_time,order_id,payment#升序字段不支持",
                   "升序字段"},
        rec::Field{"page_no", &OrderPagingCond::PageNo,
                   "required|between:1,500#页码不能为空#页码须在1到500之间", "页码"},
        rec::Field{"rows", &OrderPagingCond::Rows,
                   "required|between:1,100#每页数量不能为空#每页数量须在1到100之间", "每页数量"},
    };
};

// A manual shipment: the order, the carrier and tracking number, and whether the order row
// takes them (and moves on to waiting for receipt).
struct ShipInput {
    std::string OrderId;
    std::string LogisticsName;
    std::string ShipmentId;
    bool IsUpdate = false;
};

struct ShipModel {
    std::string OrderId;
    std::string ShipTime;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &ShipModel::OrderId, "", "订单ID"},
        rec::Field{"ship_time", &ShipModel::ShipTime, "", "发货时间"},
        rec::Field{"status", &ShipModel::Status, "", "订单状态"},
    };
};

}  // namespace input
