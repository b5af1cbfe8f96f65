// Requests of the payment gateway's notifications (/notify); times are "YYYY-MM-DD HH:MM:SS".
#pragma once

#include <string>

#include "utility/record/record.h"

namespace notifyForm {

struct PaymentNotifyReq {
    std::string order_id;  // the sub serial of the order's payment attempt
    std::string transaction_id;
    std::string attach;  // the member id in decimal
    std::string paid_time;
    static constexpr rec::Route route{"/paid", "POST", "消息通知", "支付回调"};
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &PaymentNotifyReq::order_id, "", "子订单号"},
                   rec::Field{"transaction_id", &PaymentNotifyReq::transaction_id, "", "交易号"},
                   rec::Field{"attach", &PaymentNotifyReq::attach, "", "会员ID"},
                   rec::Field{"paid_time", &PaymentNotifyReq::paid_time, "", "支付时间"}};
};

struct RefundNotifyReq {
    std::string order_id;
    std::string attach;
    std::string refund_no;  // the after-sale id
    std::string refunded_time;
    static constexpr rec::Route route{"/refunded", "POST", "消息通知", "退款回调"};
    static constexpr auto fields =
        std::tuple{rec::Field{"order_id", &RefundNotifyReq::order_id, "", "子订单号"},
                   rec::Field{"attach", &RefundNotifyReq::attach, "", "会员ID"},
                   rec::Field{"refund_no", &RefundNotifyReq::refund_no, "", "退款单号"},
                   rec::Field{"refunded_time", &RefundNotifyReq::refunded_time, "", "退款时间"}};
};

}  // namespace notifyForm
