#include "app/controller/adminController/member.h"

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
    input::AdminMemberNewEditInp in = req.Inp;
    in.Role = 2;
    in.Status = "1";
    service::admin::Member().Register(ctx, in);
}

void member::Edit(model::Context& ctx, const adminForm::MemberEditReq& req) {
    GetUserId(ctx);
    service::admin::Member().Edit(ctx, req.Inp);
}

}  // namespace adminController
