// Requests of the sourcing platform's callbacks: each its signed form ("data" the Base64 of the
// receipt's JSON, "time", "sign"), as form fields or JSON members.
#pragma once

#include <string>

#include "utility/record/record.h"

namespace apiForm {

// The three callbacks carry the same keys but are separate types, because the route is a static
// member of the record and each address needs its own.
struct ReceiveExamineReq {
    static constexpr rec::Route route{"/log/examine/receive", "POST", "日志接口", "接收申报回执"};
    // Stays the Base64 text as received; it has to be decoded before it can be parsed as JSON.
    std::string data;
    std::string time;
    // The required rule tests that a signature is present, not that it matches; the comparison is
    // left to the code that handles the callback.
    std::string sign;
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &ReceiveExamineReq::data, "required", "base64数据"},
        rec::Field{"time", &ReceiveExamineReq::time, "required", "时间"},
        rec::Field{"sign", &ReceiveExamineReq::sign, "required", "签名"},
    };
};

// Differs from ReceiveExamineReq in its route and in leaving out the field descriptions; the rules
// are the same.
struct ReceiveOrderShipReq {
    static constexpr rec::Route route{"/order/receiveship", "POST", "订单", "接收运单回执"};
    std::string data;
    std::string time;
    std::string sign;
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &ReceiveOrderShipReq::data, "required"},
        rec::Field{"time", &ReceiveOrderShipReq::time, "required"},
        rec::Field{"sign", &ReceiveOrderShipReq::sign, "required"},
    };
};

struct ReceiveBarCodeRateReq {
    static constexpr rec::Route route{"/sku/receiverate", "POST", "商品", "接收商品税率"};
    std::string data;
    std::string time;
    std::string sign;
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &ReceiveBarCodeRateReq::data, "required"},
        rec::Field{"time", &ReceiveBarCodeRateReq::time, "required"},
        rec::Field{"sign", &ReceiveBarCodeRateReq::sign, "required"},
    };
};

}  // namespace apiForm
