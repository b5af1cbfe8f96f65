// Merchant accounts: the registration code, self-registration and the account edit.
#pragma once

#include "app/form/adminForm/member.h"
#include "app/model/context.h"

namespace adminController {

struct member {
    void EmailVerify(model::Context& ctx, const adminForm::MemberEmailVerifyReq& req);
    void Register(model::Context& ctx, const adminForm::MemberRegisterReq& req);
    void Edit(model::Context& ctx, const adminForm::MemberEditReq& req);
};

}  // namespace adminController
