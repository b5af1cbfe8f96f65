/*
 * Applies or removes a promotion code for the member and prepares the texts of its refusals.
 * Operate gathers member, view and currency, calls the service, and logs whatever it throws before
 * passing it on. RegisterPlaceholders ties three error codes to functions that fill in the figures
 * from the dao::Promo belonging to the refusal, so it has to have run before such a refusal is
 * answered.
 */
#include "app/controller/mallController/benefitcode.h"

#include <exception>
#include <string>

#include "app/com/response.h"
#include "app/controller/mallController/base.h"
#include "app/service/mall/benefitcode.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace mallController {

mallForm::BenefitCodeOperateRes benefitcode::Operate(model::Context& ctx,
                                                     const mallForm::BenefitCodeOperateReq& req) {
    int64_t memberId = GetUserId(ctx);
    int64_t viewId = GetViewId(ctx);
    // The shopper's currency, in which a threshold refusal quotes its amounts.
    std::string currency;
    // The currency only serves the wording of a refusal, so a missing or unsupported one must not
    // stop the operation; the string then stays empty.
    try {
        currency = GetCurrency(ctx);
    } catch (const std::exception&) {
    }
    try {
        dao::Promo promo =
            service::mall::MallBenefitCode().Operate(ctx, req.promotion_code, memberId, req.preview_serial_id,
                                                     viewId, req.gift_items_summary, req.operate, currency);
        mallForm::BenefitCodeOperateRes res;
        // After a removal data keeps its initial state, and the returned promotion is dropped.
        if (req.operate != service::mall::kPromoDel) res.data = std::move(promo);
        return res;
    } catch (const http::ErrorWithResult& e) {
        utility::Info(std::string("折扣码操作失败: ") + e.what());
        // The bare throw passes on the original object with the result it carries, from which the
        // placeholders are filled.
        throw;
    } catch (const std::exception& e) {
        utility::Info(std::string("折扣码操作失败: ") + e.what());
        // Writing "throw e" here would copy only the std::exception part and lose the error's own
        // type and code.
        throw;
    }
}

void benefitcode::RegisterPlaceholders() {
    response::RegisterPlaceholders<dao::Promo>(
        xerror::ORDER_PAYMENT_AMOUNT_NOT_MEET_DISCOUNT_INFO_ERROR.Code(),
        [](std::string& m, const dao::Promo& p) {
            // The space belongs to the unit, so an empty currency leaves no trailing blank.
            // MinAmount 50 with USD reads "50.00 USD", and "50.00" without a currency.
            const std::string unit = p.Currency.empty() ? "" : " " + p.Currency;
            response::ReplaceAll(m, "{min_amount}", response::Fixed2(p.MinAmount) + unit);
            response::ReplaceAll(m, "{amount}", response::Fixed2(p.Amount) + unit);
        });
    response::RegisterPlaceholders<dao::Promo>(xerror::ORDER_ITEM_COUNT_NOT_MEET_DISCOUNT_INFO_ERROR.Code(),
                                               [](std::string& m, const dao::Promo& p) {
                                                   // Counts take no unit: MinNum 3 and Num 1 put 3 and
                                                   // 1 into the message.
                                                   response::ReplaceAll(m, "{min_num}",
                                                                        std::to_string(p.MinNum));
                                                   response::ReplaceAll(m, "{count}", std::to_string(p.Num));
                                               });
    response::RegisterPlaceholders<dao::Promo>(
        xerror::DISCOUNT_ITEM_MATCHING_ERROR.Code(),
        [](std::string& m, const dao::Promo& p) { response::ReplaceAll(m, "{goods_name}", p.GoodName); });
}

}  // namespace mallController
