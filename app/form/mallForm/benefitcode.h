// Requests and replies of the storefront promotion codes.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/promo.h"
#include "app/model/entity/mall_order_items.h"
#include "utility/record/record.h"

namespace mallForm {

// Puts a promotion code on a checkout or takes it off again, through a single call. The operate
// field picks the direction, "use" or "del", and both directions need the code, the prepayment id
// and the preview serial. The reply carries the promotion's result after a use.
struct BenefitCodeOperateReq {
    static constexpr rec::Route route{"/benefit_code/operate", "POST", "商城折扣码", "使用折扣码"};
    std::string promotion_code;
    std::string adv_pay_id;
    std::string preview_serial_id;
    std::vector<entity::MallOrderItems> gift_items_summary;
    std::string operate;
    // Messages follow the rules in order: for operate, the first text after "#" belongs to
    // "required" and the second to "in:use,del". The gift items have no rule, as they matter only
    // for buy-X-get-Y codes.
    static constexpr auto fields = std::tuple{
        rec::Field{"promotion_code", &BenefitCodeOperateReq::promotion_code, "required#折扣码不能为空",
                   "折扣码"},
        rec::Field{"adv_pay_id", &BenefitCodeOperateReq::adv_pay_id, "required#预支付ID不能为空", "预支付ID"},
        rec::Field{"preview_serial_id", &BenefitCodeOperateReq::preview_serial_id,
                   "required#预览流水号不能为空", "预览流水号"},
        rec::Field{"gift_items_summary", &BenefitCodeOperateReq::gift_items_summary, "", "买X送Y选择的赠品"},
        rec::Field{"operate", &BenefitCodeOperateReq::operate,
                   "required|in:use,del#折扣码操作不能为空#必须是使用、删除", "操作 use=使用 del=删除"},
    };
};

struct BenefitCodeOperateRes {
    std::optional<dao::Promo> data;  // null after "del"
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &BenefitCodeOperateRes::data, "", "折扣码结果"},
    };
};

}  // namespace mallForm
