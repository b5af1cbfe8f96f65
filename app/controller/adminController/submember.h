// Staff sub-accounts of the caller's merchant: list, edit, uniqueness tests, view, password
// reset and the refused delete.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/form/adminForm/submember.h"
#include "app/model/context.h"

namespace adminController {

struct submember {
    adminForm::SubmemberListRes List(model::Context& ctx, const adminForm::SubmemberListReq& req);
    void Edit(model::Context& ctx, const adminForm::SubmemberEditReq& req);
    input::UniqueModel EmailUnique(model::Context& ctx, const adminForm::SubmemberEmailUniqueReq& req);
    input::UniqueModel MobileUnique(model::Context& ctx, const adminForm::SubmemberMobileUniqueReq& req);
    input::UniqueModel NameUnique(model::Context& ctx, const adminForm::SubmemberNameUniqueReq& req);
    // The sub-account's fields (for an id > 0) beside the posts and roles to choose from.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::SubmemberViewReq& req);
    // Always refused: a sub-account is switched off (status "2"), never deleted.
    void Delete(model::Context& ctx, const adminForm::SubmemberDeleteReq& req);
    void ResetPwd(model::Context& ctx, const adminForm::SubmemberResetPwdReq& req);
};

}  // namespace adminController
