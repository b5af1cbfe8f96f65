// The console's recharge: a payment QR code page for the caller's shop.
#pragma once

#include <tuple>

#include "utility/record/record.h"

namespace adminForm {

struct RechargeReq {
    static constexpr rec::Route route{"/recharge", "GET", "recharge", "充值二维码页面"};
    double amount = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"amount", &RechargeReq::amount, "bail|required|min:0.01", "充值金额"}};
};

}  // namespace adminForm
