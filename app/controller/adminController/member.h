// Merchant accounts: the registration code, self-registration, the account edit, the own
// profile and password, the console start information and (administrator only) the
// administration of every merchant's account.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/form/adminForm/member.h"
#include "app/model/context.h"

namespace adminController {

struct member {
    void EmailVerify(model::Context& ctx, const adminForm::MemberEmailVerifyReq& req);
    void Register(model::Context& ctx, const adminForm::MemberRegisterReq& req);
    void Edit(model::Context& ctx, const adminForm::MemberEditReq& req);

    input::AdminMemberProfileModel Profile(model::Context& ctx, const adminForm::MemberProfileReq& req);
    // Profile, avatar and password act on the caller's own row: a staff member's sub-account.
    void UpdateProfile(model::Context& ctx, const adminForm::MemberUpdateProfileReq& req);
    void UpdateAvatar(model::Context& ctx, const adminForm::MemberUpdateAvatarReq& req);
    void UpdatePwd(model::Context& ctx, const adminForm::MemberUpdatePwdReq& req);
    void ResetPwd(model::Context& ctx, const adminForm::MemberResetPwdReq& req);
    input::UniqueModel EmailUnique(model::Context& ctx, const adminForm::MemberEmailUniqueReq& req);
    input::UniqueModel MobileUnique(model::Context& ctx, const adminForm::MemberMobileUniqueReq& req);
    input::UniqueModel NameUnique(model::Context& ctx, const adminForm::MemberNameUniqueReq& req);
    // The account's fields (for an id > 0) beside every post and role.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::MemberViewReq& req);
    adminForm::MemberListRes List(model::Context& ctx, const adminForm::MemberListReq& req);
    input::MaxSortModel MaxSort(model::Context& ctx, const adminForm::MemberMaxSortReq& req);
    adminForm::MemberInfoRes Info(model::Context& ctx, const adminForm::MemberInfoReq& req);
    // Always refused: an account is switched off (status "2"), never deleted.
    void Delete(model::Context& ctx, const adminForm::MemberDeleteReq& req);
};

}  // namespace adminController
