// Requests and replies of the storefront checkout: the checkout body shared by the preview and
// order placement, the preview's reply, and the member's prepays, orders and insurance.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/mall_order.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/request.h"
#include "utility/record/record.h"

namespace mallForm {

// The checkout body: the lines to buy, the addresses and the shipping choice per shop.
struct PreviewBody {
    std::string preview_serial_id;
    std::string from_id;
    std::string fx_id;
    std::string member_note;
    std::vector<orderdomain::ShoppingList> shopping_list;
    std::string address_id;
    int32_t id_type = 0;
    std::string id_name;
    std::string id_number;
    std::string billing_address_id;
    bool combine_pay = false;
    std::vector<orderdomain::Express> express;
    bool has_insurance = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"preview_serial_id", &PreviewBody::preview_serial_id, "bail|required|min-length:1",
                   "预览流水号"},
        rec::Field{"from_id", &PreviewBody::from_id, "", "订单来源"},
        rec::Field{"fx_id", &PreviewBody::fx_id, "", "分销商"},
        rec::Field{"member_note", &PreviewBody::member_note, "", "买家备注"},
        rec::Field{"shopping_list", &PreviewBody::shopping_list, "", "购物清单"},
        rec::Field{"address_id", &PreviewBody::address_id, "bail|required-if:pick_up_order,false|min:1",
                   "收货地址ID"},
        rec::Field{"id_type", &PreviewBody::id_type, "", "证件类型"},
        rec::Field{"id_name", &PreviewBody::id_name, "", "证件姓名"},
        rec::Field{"id_number", &PreviewBody::id_number, "", "证件号码"},
        rec::Field{"billing_address_id", &PreviewBody::billing_address_id, "", "账单地址ID"},
        rec::Field{"combine_pay", &PreviewBody::combine_pay, "", "合并支付"},
        rec::Field{"express", &PreviewBody::express, "", "每个店铺的配送方式"},
        rec::Field{"has_insurance", &PreviewBody::has_insurance, "", "是否购买运输险"},
    };
};

struct PreorderReq {
    static constexpr rec::Route route{"/order/preorder", "POST", "商城订单", "商品预下单"};
    PreviewBody Body;
    static constexpr auto fields = std::tuple{rec::Embed{&PreorderReq::Body}};
};

struct PreorderRes {
    dao::PreorderResult order;  // in the payment currency, without its rates
    std::vector<dao::CodedError> errs;
    static constexpr auto fields = std::tuple{
        rec::Field{"order", &PreorderRes::order, "", "预下单结果"},
        rec::Field{"errs", &PreorderRes::errs, "", "问题列表"},
    };
};

// Order placement: the checkout body with the pick-up mark beside it.
struct OrderCreateReq {
    static constexpr rec::Route route{"/order/create", "POST", "商城订单", "订单创建"};
    bool is_pick_up_order = false;
    PreviewBody Body;
    static constexpr auto fields = std::tuple{
        rec::Field{"is_pick_up_order", &OrderCreateReq::is_pick_up_order, "", "是否自提订单"},
        rec::Embed{&OrderCreateReq::Body},
    };
};

struct OrderCreateRes {
    std::string prepay_id;
    int64_t expire_in = 0;  // seconds the prepay credential stays payable
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &OrderCreateRes::prepay_id, "", "预支付ID"},
        rec::Field{"expire_in", &OrderCreateRes::expire_in, "", "有效期(秒)"},
    };
};

struct PrepayOrderListReq {
    static constexpr rec::Route route{"/order/prepay/list", "POST", "商城订单", "获取预支付订单"};
    static constexpr auto fields = std::tuple{};
};

struct PrepayOrderListRes {
    std::vector<dao::PrepayOrderDetails> list;
    static constexpr auto fields =
        std::tuple{rec::Field{"list", &PrepayOrderListRes::list, "", "预支付订单"}};
};

struct OrderListReq {
    static constexpr rec::Route route{"/order/list", "POST", "商城订单", "订单列表"};
    std::string status;
    static constexpr auto fields = std::tuple{rec::Field{"status", &OrderListReq::status, "", "订单状态"}};
};

struct OrderListRes {
    std::vector<dao::Order> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &OrderListRes::list, "", "订单列表"}};
};

struct QueryOrderReq {
    static constexpr rec::Route route{"/order/query", "GET", "商城订单", "交易查询"};
    std::string prepay_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &QueryOrderReq::prepay_id, "bail|required|min-length:1", "预支付ID"}};
};

struct QueryOrderRes {
    std::string prepay_id;
    std::string status;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &QueryOrderRes::prepay_id, "", "预支付ID"},
        rec::Field{"status", &QueryOrderRes::status, "", "预支付状态"},
    };
};

struct InsureOrderReq {
    static constexpr rec::Route route{"/order/insured", "POST", "商城订单", "生成保险单"};
    std::string order_id;
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &InsureOrderReq::order_id, "bail|required|min-length:1", "订单ID"}};
};

}  // namespace mallForm
