// The pay ways the gateway offers for a prepay.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace mallForm {

// Asks for the pay ways open to one prepay and answers them together with the payer's identity
// details. The client picks an entry and sends its pay_way_id back in the order payment request,
// whose rule asks for at least 1.
struct PaymentMethodGetReq {
    static constexpr rec::Route route{"/pmethod/get", "POST", "支付方式", "获取支付方式"};
    std::string prepay_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &PaymentMethodGetReq::prepay_id, "bail|required|min-length:1", "预支付ID"},
    };
};

struct PayWays {
    // As text it stays exact: such an id can reach 18446744073709551615, while a JavaScript number
    // is exact only up to 9007199254740991.
    std::string pay_way_id;  // the gateway's unsigned 64-bit id in decimal
    std::string logo;
    std::string description;
    static constexpr auto fields = std::tuple{
        rec::Field{"pay_way_id", &PayWays::pay_way_id, "", "支付方式ID"},
        rec::Field{"logo", &PayWays::logo, "", "图标"},
        rec::Field{"description", &PayWays::description, "", "描述"},
    };
};

struct PaymentMethodGetRes {
    std::vector<PayWays> list;
    // When true, the payer update request is the one that carries the matching id_name and
    // id_number.
    bool has_identity = false;  // the payer's identity document is required
    std::string id_name;
    std::string id_number;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &PaymentMethodGetRes::list, "", "支付方式"},
        rec::Field{"has_identity", &PaymentMethodGetRes::has_identity, "", "是否需要身份证件"},
        rec::Field{"id_name", &PaymentMethodGetRes::id_name, "", "证件姓名"},
        rec::Field{"id_number", &PaymentMethodGetRes::id_number, "", "证件号码"},
    };
};

}  // namespace mallForm
