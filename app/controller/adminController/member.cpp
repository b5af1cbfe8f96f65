#include "app/controller/adminController/member.h"

#include <string>

#include "app/controller/adminController/base.h"
#include "app/service/admin/config.h"
#include "app/service/admin/member.h"
#include "xerror/xerror.h"

namespace adminController {

void member::EmailVerify(model::Context& ctx, const adminForm::MemberEmailVerifyReq& req) {
    service::admin::Member().EmailVerify(ctx, req.Email);
}

void member::Register(model::Context& ctx, const adminForm::MemberRegisterReq& req) {
    auto setting = service::admin::Config().Register(ctx);
    if (!setting.ok() || !setting.value || !setting.value->SellerRegister) throw xerror::REGISTER_DISABLE;
    // A self-registered merchant: role 2, status "1", whatever the request says.
    static const std::string kStatus = "1";
    input::AdminMemberNewEditInp in = req.Inp;
    in.Role = 2;
    in.Status = kStatus;
    service::admin::Member().Register(ctx, in);
}

void member::Edit(model::Context& ctx, const adminForm::MemberEditReq& req) {
    GetUserId(ctx);
    service::admin::Member().Edit(ctx, req.Inp);
}

}  // namespace adminController
