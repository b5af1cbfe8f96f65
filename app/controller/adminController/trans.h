// UI phrases met without a translation.
#pragma once

#include "app/form/adminForm/trans.h"
#include "app/model/context.h"

namespace adminController {

struct trans {
    // Records the phrase unless it is already there (never changed here).
    void TransAdd(model::Context& ctx, const adminForm::TransAddReq& req);
};

}  // namespace adminController
