// Requests and replies of the console's start-page figures. Every request but the real-time
// data may carry "shop_id"; it is not used: the figures are always the caller's shop's.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "utility/record/record.h"

namespace adminForm {

// Supplies the figures of the start page: totals at this moment, goods counts, orders and money by
// day, and the best-selling goods and biggest buyers. This request has no fields, and the other
// five share one template that differs only by route. Replies that hold a series or a ranking use
// a map, which is sent as an object in key order, so the key decides the order the client sees.
struct RealTimeDataReq {
    static constexpr rec::Route route{"/tongji/real-time-data", "POST", "tongji", "实时数据"};
    static constexpr auto fields = std::tuple{};
};

struct RealTimeDataRes {
    // The counts are not parts of one sum: the month's orders are also among all orders, so adding
    // the members up counts some orders twice.
    int64_t OrderTotal = 0;
    int64_t OrderMonthTotal = 0;
    int64_t OrderWaitPayTotal = 0;
    int64_t OrderWaitSendTotal = 0;
    int64_t OrderWaitReceiveTotal = 0;
    int64_t OrderRefundTotal = 0;
    int64_t MemberTotal = 0;
    // The money figures are doubles, which hold most decimal fractions only approximately; compare
    // them with a tolerance, not for equality.
    double PayTotal = 0;
    double PayMonthTotal = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_total", &RealTimeDataRes::OrderTotal, "", "订单总数"},
        rec::Field{"order_month_total", &RealTimeDataRes::OrderMonthTotal, "", "本月订单数"},
        rec::Field{"order_wait_pay_total", &RealTimeDataRes::OrderWaitPayTotal, "", "待付款订单数"},
        rec::Field{"order_wait_send_total", &RealTimeDataRes::OrderWaitSendTotal, "", "待发货订单数"},
        rec::Field{"order_wait_receive_total", &RealTimeDataRes::OrderWaitReceiveTotal, "", "待收货订单数"},
        rec::Field{"order_refund_total", &RealTimeDataRes::OrderRefundTotal, "", "已退款订单数"},
        rec::Field{"member_total", &RealTimeDataRes::MemberTotal, "", "会员总数"},
        rec::Field{"pay_total", &RealTimeDataRes::PayTotal, "", "支付总额"},
        rec::Field{"pay_month_total", &RealTimeDataRes::PayMonthTotal, "", "本月支付总额"},
    };
};

// The request of the other figures: "shop_id" is accepted and ignored.
template <const rec::Route& R>
struct TongjiReq {
    // Copies the route named by the template argument, so each alias below has its own path while
    // the body is shared.
    static constexpr rec::Route route = R;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TongjiReq::ShopId, "", "店铺ID（不使用：总是当前店铺）"},
    };
};
// These must be named objects because the template takes a reference to a Route. With inline, each
// is one object across the program, so GoodNumReq is the same type in every source file; plain
// constexpr would give each source file its own object and hence its own type.
inline constexpr rec::Route kGoodNumRoute{"/tongji/goods-num", "POST", "tongji", "商品总数"};
inline constexpr rec::Route kOrderDataRoute{"/tongji/order-data", "POST", "tongji", "订单数据"};
inline constexpr rec::Route kOrderMoneyRoute{"/tongji/order-money", "POST", "tongji", "订单金额"};
inline constexpr rec::Route kGoodsSalesRoute{"/tongji/goods-sales", "POST", "tongji", "商品销售额"};
inline constexpr rec::Route kUserBuyRoute{"/tongji/user-buy", "POST", "tongji", "用户购买统计"};
using GoodNumReq = TongjiReq<kGoodNumRoute>;
using OrderDataReq = TongjiReq<kOrderDataRoute>;
using OrderMoneyReq = TongjiReq<kOrderMoneyRoute>;
using GoodsSalesReq = TongjiReq<kGoodsSalesRoute>;
using UserBuyReq = TongjiReq<kUserBuyRoute>;

// Holds three counts that are sent separately; nothing here makes the on-sale and off-sale numbers
// add up to the total.
struct GoodNumRes {
    int64_t ItemTotal = 0;
    int64_t ItemOnSaleTotal = 0;
    int64_t ItemOffSaleTotal = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"item_total", &GoodNumRes::ItemTotal, "", "商品总数"},
        rec::Field{"item_on_sale_total", &GoodNumRes::ItemOnSaleTotal, "", "在售商品数"},
        rec::Field{"item_off_sale_total", &GoodNumRes::ItemOffSaleTotal, "", "下架商品数"},
    };
};

// Days are "YYYY-MM-DD" (UTC); the objects come in key order.
struct OrderDataRes {
    // Paid and unpaid orders are kept in two maps, so a day may be in one and not in the other.
    // Text order equals date order only because the days are zero-padded: "02-09" sorts before
    // "02-10", while "2-9" would come after "2-10".
    std::map<std::string, int64_t> OrderDataList;
    std::map<std::string, int64_t> OrderDataOtherList;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_data_list", &OrderDataRes::OrderDataList, "", "近30天已付款订单数（按日）"},
        rec::Field{"order_data_other_list", &OrderDataRes::OrderDataOtherList, "",
                   "近30天未付款订单数（按日）"},
    };
};

struct OrderMoneyRes {
    std::map<std::string, double> OrderMoneyList;
    // Despite its name, not a figure for today alone: it holds the amounts paid on each of the
    // last 7 days, next to the order amounts of the same days in OrderMoneyList.
    std::map<std::string, double> OrderMoneyTodayList;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_money_list", &OrderMoneyRes::OrderMoneyList, "", "近7天订单金额（按日）"},
        rec::Field{"order_money_today_list", &OrderMoneyRes::OrderMoneyTodayList, "",
                   "近7天已付款金额（按日）"},
    };
};

struct GoodsSalesRes {
    // Sorted by title, not by sales: with A at 3 and B at 9, A comes first, so a client that wants
    // the ranking must sort by the numbers. Goods with the same title share one key, so there can
    // be fewer than ten entries.
    std::map<std::string, int64_t> GoodsSalesList;
    static constexpr auto fields = std::tuple{
        rec::Field{"goods_sales_list", &GoodsSalesRes::GoodsSalesList, "", "销量前10的商品（标题→销量）"},
    };
};

struct UserBuyRes {
    // Keyed by nickname, with the same effects as GoodsSalesList: the order is alphabetical, and
    // members with equal nicknames fall on one entry.
    std::map<std::string, double> UserBuyList;
    static constexpr auto fields = std::tuple{
        rec::Field{"user_buy_list", &UserBuyRes::UserBuyList, "", "消费前10的会员（昵称→金额）"},
    };
};

}  // namespace adminForm
