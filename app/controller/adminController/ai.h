// The console's direct AI translation.
#pragma once

#include "app/form/adminForm/translate.h"
#include "app/model/context.h"

namespace adminController {

struct cAi {
    // The caller's shop pays; "cmd", "html" and "json" choose their prompt, anything else the
    // plain-text one.
    adminForm::AiTransRes Trans(model::Context& ctx, const adminForm::AiTransReq& req);
};

}  // namespace adminController
