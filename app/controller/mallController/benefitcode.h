// The logged-in member's promotion codes on the checkout preview.
#pragma once

#include "app/form/mallForm/benefitcode.h"
#include "app/model/context.h"

namespace mallController {

struct benefitcode {
    // Applies or removes a code; every refusal is logged. The thresholds' refusals (4018, 4020)
    // carry the amounts their messages show.
    mallForm::BenefitCodeOperateRes Operate(model::Context& ctx, const mallForm::BenefitCodeOperateReq& req);
    // Fills the thresholds' placeholders of the replies; once at start-up.
    static void RegisterPlaceholders();
};

}  // namespace mallController
