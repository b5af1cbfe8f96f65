// UI phrases met without a translation.
#pragma once

#include "app/form/mallForm/trans.h"
#include "app/model/context.h"

namespace mallController {

struct trans {
    // Records the phrase unless it is already there (never changed here).
    void TransAdd(model::Context& ctx, const mallForm::TransAddReq& req);
};

}  // namespace mallController
